/*
 * Builds the catalogue of bindable actions from an XML document and evaluates the small arithmetic
 * expressions its value lists may contain. loadMappingActions chooses the source and passes the
 * bytes to readMappingActions, which makes one entry per element with a known control type.
 * valuesOf expands an entry's value list, using evaluateNumber for the items that are not ranges.
 * The entries end up in the global mappingActions, and the action ids of that whole list are then
 * handed to the common code.
 */
#include "midi/mapping_actions.h"

#include "common/app_folders.h"
#include "common/learn_targets.h"
#include "common/ui_actions.h"
#include "common/xml_document.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <cmath>

// Defined outside the namespace to match the extern declaration in the header; inside dj::midi it
// would be a different variable.
QList<MappingAction> mappingActions;

namespace dj::midi {

namespace {

// A recursive-descent reader of sums of products of signed numbers and brackets.
class NumberReader
{
public:
    explicit NumberReader(const QString &text)
        : m_text(text)
    {
    }

    // The expression must use up the whole text: "2 3" stops at the 3 and gives none. The finite
    // test turns away "1/0" and "0/0", since the division itself is not checked. The position is
    // not reset, so a reader serves for one read.
    std::optional<double> read()
    {
        const std::optional<double> value = sum();
        skipBlanks();
        if (!value || m_at != m_text.size() || !std::isfinite(*value))
            return std::nullopt;
        return value;
    }

private:
    // Brackets nest at most this deep, so that a long text cannot exhaust the stack.
    static constexpr int kDeepestBrackets = 32;

    void skipBlanks()
    {
        while (m_at < m_text.size() && m_text.at(m_at).isSpace())
            ++m_at;
    }

    // On a mismatch only blanks are consumed, so the caller can go on to try another character at
    // the same place.
    bool take(QChar c)
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text.at(m_at) == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Works from left to right, so "8-3-2" is 5-2 = 3. An operator without a right side empties
    // value, which ends the loop and fails the whole expression.
    std::optional<double> sum()
    {
        std::optional<double> value = product();
        while (value) {
            if (take(QLatin1Char('+'))) {
                const std::optional<double> right = product();
                value = right ? std::optional<double>(*value + *right) : std::nullopt;
            } else if (take(QLatin1Char('-'))) {
                const std::optional<double> right = product();
                value = right ? std::optional<double>(*value - *right) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }

    // Called for each operand of sum, which makes * and / bind tighter: "1+2*3" is 7. Equal
    // operators again group from the left, so "12/2/3" is 2.
    std::optional<double> product()
    {
        std::optional<double> value = factor();
        while (value) {
            if (take(QLatin1Char('*'))) {
                const std::optional<double> right = factor();
                value = right ? std::optional<double>(*value * *right) : std::nullopt;
            } else if (take(QLatin1Char('/'))) {
                const std::optional<double> right = factor();
                value = right ? std::optional<double>(*value / *right) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }

    // A sign applies to the factor behind it, which may carry a sign of its own: "2*-3" is -6 and
    // "--1" is 1.
    std::optional<double> factor()
    {
        if (take(QLatin1Char('-'))) {
            const std::optional<double> value = factor();
            return value ? std::optional<double>(-*value) : std::nullopt;
        }
        if (take(QLatin1Char('+')))
            return factor();
        if (take(QLatin1Char('('))) {
            // The 32nd open bracket still passes and the 33rd fails. The count is not taken back
            // on that path, which does not matter because the empty result ends the whole read.
            if (++m_depth > kDeepestBrackets)
                return std::nullopt;
            const std::optional<double> value = sum();
            // Taken back after each bracket, so the limit applies to nesting and not to the number
            // of brackets: "(1)+(2)" never gets beyond 1.
            --m_depth;
            return value && take(QLatin1Char(')')) ? value : std::nullopt;
        }
        return number();
    }

    // Digits with at most one decimal point, as a script would read them.
    std::optional<double> number()
    {
        skipBlanks();
        const int start = m_at;
        bool point = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text.at(m_at);
            if (c == QLatin1Char('.') && !point)
                point = true;
            else if (!c.isDigit() || c.unicode() > 0x7F)
                break;
            ++m_at;
        }
        const QString digits = m_text.mid(start, m_at - start);
        if (digits.isEmpty() || digits == QLatin1String("."))
            return std::nullopt;
        return digits.toDouble();
    }

    const QString m_text;
    int m_at = 0;
    int m_depth = 0;
};

// The action whose keyword is exactly the text; 0 when none is.
qint32 exactAction(const QString &keyword)
{
    for (const UIActionInfo &info : common::uiActions) {
        if (keyword == QLatin1String(info.keyword))
            return info.id;
    }
    return UI_NOTHING;
}

std::optional<qint32> controlTypeOf(const QString &text)
{
    // The position in this table is the returned type, so the order must match MappingControlType.
    static const char *const types[] = {"button", "knob", "encoder", "output"};
    for (qint32 type = 0; type < 4; ++type) {
        if (text == QLatin1String(types[type]))
            return type;
    }
    return std::nullopt;
}

// Whole ranges larger than this are no value list of a control.
constexpr qint64 kLongestRange = 1000;

// "0;1/32;3...5" gives 0, 0.03125, 3, 4 and 5. The text of a single item stays as written, here
// "1/32", for display beside its number. An item that cannot be read is left out and the others
// are kept.
QList<MappingActionValue> valuesOf(const QString &text)
{
    QList<MappingActionValue> values;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!item.contains(QLatin1String("..."))) {
            if (const std::optional<double> value = evaluateNumber(item))
                values.append({item, *value});
            continue;
        }
        const QStringList ends = item.split(QStringLiteral("..."), Qt::SkipEmptyParts);
        bool firstOk = false;
        bool lastOk = false;
        // Range ends are plain whole numbers, not expressions, and there must be exactly two of
        // them, so "5..." is dropped.
        const qint64 first = ends.size() == 2 ? ends.at(0).toLongLong(&firstOk) : 0;
        const qint64 last = ends.size() == 2 ? ends.at(1).toLongLong(&lastOk) : 0;
        // "0...999" still gives its 1000 values, while "0...1000" is dropped whole and not
        // shortened. A falling range such as "5...1" passes this test but adds nothing in the
        // loop.
        if (!firstOk || !lastOk || last - first >= kLongestRange)
            continue;
        for (qint64 number = first; number <= last; ++number)
            values.append({QString::number(number), double(number)});
    }
    return values;
}

} // namespace

std::optional<double> evaluateNumber(const QString &expression)
{
    return NumberReader(expression).read();
}

QList<MappingAction> readMappingActions(const QByteArray &bytes)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!common::setXmlContent(document, bytes, &error, &line, &column)) {
        qDebug().noquote() << "could not load the mapping actions xml" << error << line << column;
        return {};
    }
    QList<MappingAction> actions;
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        // Comments and text between the elements have no attributes, so they fail here as well and
        // need no test of their own.
        const std::optional<qint32> type = controlTypeOf(element.attribute(QStringLiteral("controlType")));
        if (!type)
            continue;
        MappingAction entry;
        entry.controlType = *type;
        entry.shortText = element.attribute(QStringLiteral("shortText"));
        entry.longText = element.attribute(QStringLiteral("longText"));
        // Unlike an unknown control type, an unknown keyword does not drop the entry; it stays in
        // the catalogue with UI_NOTHING.
        entry.action = exactAction(element.attribute(QStringLiteral("action")));
        entry.actionValue = control_value::fromString(element.attribute(QStringLiteral("actionValue")));
        entry.parameter1Text = element.attribute(QStringLiteral("parameter1Text"));
        bool ok = false;
        const qint32 multiplier = element.attribute(QStringLiteral("channelMultiplier")).toInt(&ok);
        entry.channelMultiplier = ok ? multiplier : 0;
        entry.valueList = valuesOf(element.attribute(QStringLiteral("valueList")));
        // A value list overrides the kind that was read from actionValue, so this must come after
        // both have been parsed.
        if (!entry.valueList.isEmpty())
            entry.actionValue.kind = CV_SET;
        actions.append(entry);
    }
    return actions;
}

void loadMappingActions()
{
    QString source = QStringLiteral(":/midi/mapping/mappingActions.xml");
    const QString own = common::getAppDataPath() + QDir::separator() + QStringLiteral("mappingActions.xml");
    // The user's file replaces the built-in catalogue for this load; the two are not merged.
    if (common::isLoadConfigFromFileMode() && QFileInfo::exists(own))
        source = own;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Entries are added to those already present, so a second call would list them twice.
    mappingActions += readMappingActions(file.readAll());
    // Collected from the whole list, not just from the entries read now, in list order and with
    // repeated ids left in.
    QList<int> actions;
    for (const MappingAction &entry : mappingActions)
        actions.append(entry.action);
    common::setMappingActionCatalogue(actions);
}

} // namespace dj::midi
