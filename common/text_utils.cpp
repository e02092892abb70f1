/*
 * Turns texts about tracks into the forms that are compared, stored or shown: letters folded to
 * ASCII, labels shortened, paths normalised, sizes and durations formatted, URL escapes decoded.
 * The functions stand alone, except that normalizePath asks isOnlineLocator first. Folding looks
 * each character up in a table made from Unicode decompositions and a list of explicit
 * replacements. That table is built by the first call and only read afterwards, so threads can
 * share it.
 */
#include "common/text_utils.h"

#include <array>

namespace dj::common {

namespace {

constexpr char16_t kFirstFolded = 0x00C0;
constexpr char16_t kLastFolded = 0x0240;

// Both ends belong to the run and must lie between kFirstFolded and kLastFolded, because
// buildFoldTable turns them into array indexes without a check.
struct Run
{
    char16_t first;
    char16_t last;
};

// The folded characters, in ascending runs. The first run includes É and Ô so
// that they fold like their neighbours ("Édith" matches "Edith").
constexpr Run kFoldedRuns[] = {
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x0149}, {0x014C, 0x0184}, {0x0186, 0x018C},
    {0x0190, 0x0193}, {0x0197, 0x019A}, {0x019D, 0x01A5}, {0x01AB, 0x01B0}, {0x01B2, 0x01B6},
    {0x01CD, 0x01ED}, {0x01F0, 0x01F0}, {0x01F4, 0x01F5}, {0x01F8, 0x021B}, {0x0226, 0x0236},
    {0x023A, 0x0240},
};

struct Replacement
{
    char16_t source;
    const char *text;
};

// Letters that do not decompose into an ASCII letter plus combining marks.
constexpr Replacement kExplicitReplacements[] = {
    {u'Æ', "AE"}, {u'Ð', "D"},  {u'Ø', "O"},  {u'Þ', "TH"}, {u'ß', "S"},  {u'æ', "ae"},
    {u'ð', "d"},  {u'ø', "o"},  {u'þ', "th"}, {u'Đ', "D"},  {u'đ', "d"},  {u'Ħ', "H"},
    {u'ħ', "h"},  {u'ı', "i"},  {u'Ĳ', "IJ"}, {u'ĳ', "ij"}, {u'ĸ', "k"},  {u'Ŀ', "L"},
    {u'ŀ', "l"},  {u'Ł', "L"},  {u'ł', "l"},  {u'ŉ', "n"},  {u'Œ', "OE"}, {u'œ', "oe"},
    {u'Ŧ', "T"},  {u'ŧ', "t"},  {u'ſ', "s"},  {u'ƀ', "b"},  {u'Ɓ', "B"},  {u'Ƃ', "B"},
    {u'ƃ', "b"},  {u'Ƅ', "b"},  {u'Ɔ', "O"},  {u'Ƈ', "C"},  {u'ƈ', "c"},  {u'Ɖ', "D"},
    {u'Ɗ', "D"},  {u'Ƌ', "D"},  {u'ƌ', "d"},  {u'Ɛ', "E"},  {u'Ƒ', "F"},  {u'ƒ', "f"},
    {u'Ɠ', "G"},  {u'Ɨ', "I"},  {u'Ƙ', "K"},  {u'ƙ', "K"},  {u'ƚ', "L"},  {u'Ɲ', "N"},
    {u'ƞ', "n"},  {u'Ɵ', "O"},  {u'Ƣ', "Q"},  {u'ƣ', "q"},  {u'Ƥ', "P"},  {u'ƥ', "p"},
    {u'ƫ', "t"},  {u'Ƭ', "T"},  {u'ƭ', "t"},  {u'Ʈ', "T"},  {u'Ʋ', "V"},  {u'Ƴ', "Y"},
    {u'ƴ', "y"},  {u'Ƶ', "Z"},  {u'ƶ', "z"},  {u'ǝ', "e"},  {u'Ǣ', "AE"}, {u'ǣ', "ae"},
    {u'Ǥ', "G"},  {u'ǥ', "g"},  {u'Ǽ', "AE"}, {u'ǽ', "ae"}, {u'Ǿ', "O"},  {u'ǿ', "o"},
    {u'ȴ', "L"},  {u'ȵ', "N"},  {u'ȶ', "T"},  {u'Ⱥ', "A"},  {u'Ȼ', "C"},  {u'ȼ', "c"},
    {u'Ƚ', "L"},  {u'Ⱦ', "T"},  {u'ȿ', "s"},  {u'ɀ', "z"},
};

// The ASCII letter a character decomposes to (canonically, followed only by
// combining marks), or an empty text.
QString asciiBase(QChar c)
{
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
    // A character without a decomposition comes back alone: Œ has size 1 and gives an empty text,
    // while é becomes e plus U+0301 and goes on.
    if (decomposed.size() < 2)
        return {};
    const QChar base = decomposed.at(0);
    if (base.unicode() >= 0x80 || !base.isLetter())
        return {};
    for (int i = 1; i < decomposed.size(); ++i) {
        if (decomposed.at(i).category() != QChar::Mark_NonSpacing)
            return {};
    }
    return QString(base);
}

// Replacement of every code unit from kFirstFolded to kLastFolded; an empty
// entry passes through.
using FoldTable = std::array<QString, kLastFolded - kFirstFolded + 1>;

FoldTable buildFoldTable()
{
    FoldTable table;
    for (const Run &run : kFoldedRuns) {
        for (char16_t c = run.first; c <= run.last; ++c)
            table[c - kFirstFolded] = asciiBase(QChar(c));
    }
    // The explicit list is applied last and so wins over a decomposition. Ǽ decomposes to Æ plus
    // an accent, whose base is not ASCII, and gets its AE only here.
    for (const Replacement &r : kExplicitReplacements)
        table[r.source - kFirstFolded] = QString::fromLatin1(r.text);
    return table;
}

const FoldTable &foldTable()
{
    static const FoldTable table = buildFoldTable();
    return table;
}

bool isVowel(QChar c)
{
    switch (c.unicode()) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 'A': case 'E': case 'I': case 'O': case 'U':
        return true;
    default:
        return false;
    }
}

} // namespace

QString foldDiacritics(const QString &text)
{
    const FoldTable &table = foldTable();
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // The range test has to come before the lookup, since the index is the distance from
        // kFirstFolded: é is 0x00E9 - 0x00C0 = 41. An empty entry, as for ×, means that the
        // character is copied.
        if (code >= kFirstFolded && code <= kLastFolded && !table[code - kFirstFolded].isEmpty())
            result += table[code - kFirstFolded];
        else
            result += c;
    }
    return result;
}

QString dropVowels(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    QString result;
    // Needed because the equality test in the loop would never stop the copying at a negative
    // limit.
    if (maxLength <= 0)
        return result;
    // "Flanger" with a limit of 5 gives "Flngr".
    for (const QChar c : text) {
        if (!isVowel(c))
            result += c;
        if (result.size() == maxLength)
            break;
    }
    return result;
}

bool isOnlineLocator(const QString &path)
{
    static const QLatin1String onlinePrefixes[] = {
        QLatin1String("SOUNDCLOUD://"), QLatin1String("TIDAL://"), QLatin1String("BEATPORT://"),
        QLatin1String("BEATSOURCE://"), QLatin1String("QOBUZ~"),
    };
    for (const QLatin1String &prefix : onlinePrefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

QString normalizePath(const QString &path)
{
    if (isOnlineLocator(path))
        return path;
    QString result = path;
    // Backslashes go first so that a doubled backslash also collapses to one slash. Three slashes
    // in a row end as two, as replaced text is not scanned again.
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    result.replace(QLatin1String("//"), QLatin1String("/"));
    return result;
}

QString formatFileSize(std::uint64_t bytes)
{
    constexpr std::uint64_t kKilo = 1024;
    constexpr std::uint64_t kMega = kKilo * 1024;
    constexpr std::uint64_t kGiga = kMega * 1024;
    const auto scaled = [bytes](std::uint64_t unit, const char *suffix) {
        return QString::number(double(bytes) / double(unit), 'f', 2) + QLatin1String(suffix);
    };
    // The comparisons run from the largest unit down and are strict: 1536 bytes fail the first two
    // and give 1536 / 1024 = 1.50KB.
    if (bytes > kGiga)
        return scaled(kGiga, "GB");
    if (bytes > kMega)
        return scaled(kMega, "MB");
    if (bytes > kKilo)
        return scaled(kKilo, "KB");
    return QString::number(bytes) + QLatin1String(" bytes");
}

QString formatSeconds(int seconds)
{
    const int t = seconds > 0 ? seconds : 0;
    // 3725 seconds split into s = 5, m = 62 % 60 = 2 and h = 1, shown as 1:02:05; 65 seconds show
    // as 1:05, because minutes are padded only behind an hour.
    const int s = t % 60;
    const int m = (t / 60) % 60;
    const int h = t / 3600;
    const QString secondsPart = QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h > 0)
        return QStringLiteral("%1:%2").arg(h).arg(m, 2, 10, QLatin1Char('0')) + secondsPart;
    return QString::number(m) + secondsPart;
}

QString decodeUrlEscapes(const QString &text)
{
    static const struct
    {
        QLatin1String escape;
        QLatin1String decoded;
    } escapes[] = {
        {QLatin1String("%3F"), QLatin1String("?")},  {QLatin1String("%23"), QLatin1String("#")},
        {QLatin1String("%22"), QLatin1String("\"")}, {QLatin1String("%27"), QLatin1String("'")},
        {QLatin1String("%25"), QLatin1String("%")},  {QLatin1String("%20"), QLatin1String(" ")},
    };
    QString result = text;
    // Each pass sees the output of the one before, so the order of the table matters: %253F ends
    // as %3F, since the pass for %3F is over when %25 turns into a percent sign.
    for (const auto &e : escapes)
        result.replace(e.escape, e.decoded, Qt::CaseSensitive);
    return result;
}

} // namespace dj::common
