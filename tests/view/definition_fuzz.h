#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace dj::test {

// Malformed variants of well-formed skin definitions: parts dropped,
// duplicated, emptied, swapped or replaced by numbers out of range, stray
// separators and random characters. Deterministic for a seed.
inline QStringList fuzzedDefinitions(const QStringList &seeds, int count, quint32 seed)
{
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return int(random() % quint32(n)); };
    static const QStringList junk = {QString(),       QStringLiteral("-1"),         QStringLiteral("2147483648"),
                                     QStringLiteral("-99999999"), QStringLiteral("NaN"), QStringLiteral("#"),
                                     QStringLiteral("|||"),  QStringLiteral("%"),          QStringLiteral("%sample9_9"),
                                     QStringLiteral("%cue"),  QStringLiteral("%effect99999999999"),
                                     QStringLiteral("range:5-"), QStringLiteral("temporary"), QStringLiteral("round"),
                                     QStringLiteral("circle"), QStringLiteral("horizontal_double"),
                                     QStringLiteral("#zzzzzz"), QStringLiteral(",,,,,,,,,"), QStringLiteral("0"),
                                     QStringLiteral("100000"), QStringLiteral("\"active\"")};
    QStringList out;
    for (int n = 0; n < count; ++n) {
        QStringList parts = seeds.at(pick(seeds.size())).split(QLatin1Char(';'));
        const int edits = 1 + pick(4);
        for (int e = 0; e < edits && !parts.isEmpty(); ++e) {
            const int at = pick(parts.size());
            switch (pick(7)) {
            case 0: parts.removeAt(at); break;
            case 1: parts.insert(at, parts.at(at)); break;
            case 2: parts[at].clear(); break;
            case 3: parts.swapItemsAt(at, pick(parts.size())); break;
            case 4: parts[at] = junk.at(pick(junk.size())); break;
            case 5: parts = parts.mid(0, at); break;
            default: {
                QString text;
                for (int c = pick(12); c > 0; --c)
                    text.append(QChar(ushort(1 + pick(0x2ff))));
                parts[at] = text;
            }
            }
        }
        out.append(parts.join(QLatin1Char(';')));
    }
    return out;
}

// The warning a view logs for a definition with fewer parts than it needs, as
// it must appear in the log; empty when the definition has enough parts.
inline QString missingPartsWarning(const char *view, const QString &definition, int needed)
{
    const int parts = definition.split(QLatin1Char(';')).size();
    if (parts >= needed)
        return QString();
    return QStringLiteral("%1 definition has %2 parts, needs %3 : %4")
        .arg(QLatin1String(view))
        .arg(parts)
        .arg(needed)
        .arg(definition);
}

} // namespace dj::test
