/*
 * Translates value texts of actions, such as "+100", "cut temporary" or "range:80-120", into
 * control_value objects and back. Reading strips the temporary marker first, then tries a keyword,
 * a step or plain number, and a range; whatever matches none of them becomes a string. The helpers
 * share one text that they shorten as they recognise parts, so their order matters, and what is
 * left ends up in the result's text field. Writing takes its keywords and signs from the same
 * table that describes the kinds.
 */
#include "common/control_value.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace dj {

// Rows are looked up with the kind as index, so they have to stay in the order of the enum values.
// A null token means that the kind has no fixed word or sign to write.
const std::array<ControlValueKindInfo, 10> controlValueKinds = {{
    {CV_RESET, "reset", "reset", "Bring a value back to its default"},
    {CV_AUTO, "auto", "auto",
     "Set the matching value (for example, action=\"pitch\" value=\"auto\" set the pitch to "
     "match the other desk's BPM)"},
    {CV_CUT, "cut", "cut", "Like value=\"0\""},
    {CV_BOOST, "boost", "boost", "Like value=\"4096\""},
    {CV_INCREMENT, "+", "increment", "Increment the value by xx"},
    {CV_DECREMENT, "-", "decrement", "Decrement the value by xx"},
    {CV_SET, nullptr, "set",
     "Set the value to xx. If the value is for a slider action, it ranges from 0 (min) to "
     "4096 (max)"},
    {CV_TEMPORARY, "temporary", "temporary",
     "Do this action only while the button or key is pressed, and reverse to the old value "
     "after"},
    {CV_STRING, nullptr, "string", "Set the value to a string"},
    {CV_RANGE, "range:", "range", "Set the range"},
}};

namespace {

// Value texts are stored in files shared between machines: always '.' as
// decimal point, no group separators, whatever the user's locale.
QLocale numberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// Infinities and NaN are not numbers a value text can carry.
bool readNumber(const QString &text, double &number)
{
    bool ok = false;
    const double read = numberLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(read))
        return false;
    // Written only on success; parseRange relies on this to keep 0 for a bound that cannot be
    // read.
    number = read;
    return true;
}

// Removes the first temporary marker form present (every occurrence of it)
// and reports whether one was found.
bool takeTemporaryMarker(QString &text)
{
    static const QString forms[] = {
        QStringLiteral("_temporary"),
        QStringLiteral("temporary_"),
        QStringLiteral("temporary "),
        QStringLiteral(" temporary"),
    };
    for (const QString &form : forms) {
        if (text.contains(form)) {
            text.remove(form);
            return true;
        }
    }
    // The bare word contains none of the forms above, as each includes a separator. It leaves an
    // empty text, which fromString reads as a temporary set to 0.
    if (text == QLatin1String("temporary")) {
        text.clear();
        return true;
    }
    return false;
}

bool parseKeyword(const QString &text, control_value &result)
{
    static const ControlValueKind keywords[] = {CV_RESET, CV_AUTO, CV_CUT, CV_BOOST};
    const QStringList parts = text.split(QLatin1Char(':'));
    for (ControlValueKind kind : keywords) {
        if (parts.first() != QLatin1String(controlValueKinds[kind].token))
            continue;
        result.kind = kind;
        result.hasValue = true;
        // A keyword may carry a whole number: "cut:3" gives CV_CUT with value 3, and a part that
        // is no integer gives 0.
        if (parts.size() > 1)
            result.value = numberLocale().toInt(parts.at(1));
        return true;
    }
    return false;
}

void parseStep(QString &text, control_value &result)
{
    double number = 0;
    // A leading sign means a step, not a signed number: "-5" is a decrement with value 5. A text
    // without a sign is an absolute position.
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        const QChar sign = text.at(0);
        result.kind = sign == QLatin1Char('+') ? CV_INCREMENT : CV_DECREMENT;
        // Removes every occurrence of the sign, so "+1e+3" is read as "1e3", a step of 1000.
        text.remove(sign);
        if (readNumber(text, number)) {
            result.value = number;
            result.hasValue = true;
        }
    } else if (readNumber(text, number)) {
        result.kind = CV_SET;
        result.value = number;
        result.hasValue = true;
    }
}

void parseRange(QString &text, control_value &result)
{
    const QString prefix = QStringLiteral("range:");
    if (!text.startsWith(prefix))
        return;
    text.remove(prefix);
    const QStringList parts = text.split(QLatin1Char('-'));
    // "range:80-120" splits into 80 and 120. A negative bound adds another dash and so a third
    // part, and the text is not taken as a range.
    if (parts.size() != 2)
        return;
    double minimum = 0;
    double maximum = 0;
    // Both bounds are read before the test, so that a failure of the first does not skip the
    // second.
    const bool minimumRead = readNumber(parts.at(0), minimum);
    const bool maximumRead = readNumber(parts.at(1), maximum);
    result.rangeMin = minimum;
    result.rangeMax = maximum;
    if (minimumRead && maximumRead) {
        result.kind = CV_RANGE;
        result.hasValue = true;
    }
}

} // namespace

control_value control_value::fromString(const QString &source)
{
    control_value result;
    QString text = source;
    // Has to come first: "cut_temporary" matches the keyword only once it is reduced to "cut".
    result.temporary = takeTemporaryMarker(text);

    if (text.isEmpty()) {
        result.kind = CV_SET;
        result.value = 0;
        result.hasValue = true;
    } else if (!parseKeyword(text, result)) {
        parseStep(text, result);
        parseRange(text, result);
        // Tests hasValue rather than kind, because parseStep sets the kind from the sign even when
        // no number follows.
        if (!result.hasValue) {
            result.kind = CV_STRING;
            result.hasValue = true;
        }
    }
    result.text = text;
    return result;
}

QString control_value::toString() const
{
    QString text;
    switch (kind) {
    case CV_RESET:
    case CV_AUTO:
    case CV_CUT:
    case CV_BOOST:
        text = QLatin1String(controlValueKinds[kind].token);
        break;
    case CV_INCREMENT:
    case CV_DECREMENT:
        // The value is stored without its sign and the token supplies it: a decrement of 5 becomes
        // "-5". QString::number ignores the user's locale, which matches how numbers are read.
        text = QLatin1String(controlValueKinds[kind].token) + QString::number(value, 'g', 6);
        break;
    case CV_SET:
        text = QString::number(value, 'g', 6);
        break;
    case CV_STRING:
        text = this->text;
        break;
    case CV_RANGE:
        // Bounds keep three significant digits: 128.25 is written as 128.
        text = QStringLiteral("range:") + QString::number(rangeMin, 'g', 3) + QLatin1Char('-')
            + QString::number(rangeMax, 'g', 3);
        break;
    default:
        break;
    }
    // Uses one of the forms that takeTemporaryMarker recognises, so the flag survives being read
    // back.
    if (temporary)
        text += QStringLiteral(" temporary");
    return text;
}

control_value control_value::auto_value()
{
    // Depends entirely on the member defaults of control_value; changing those changes what this
    // returns.
    return control_value();
}

control_value control_value::text_value(const QString &text, const QVariant &extra)
{
    // Sets neither kind nor hasValue, which keep their defaults; the content is in text and extra.
    control_value value;
    value.text = text;
    value.extra = extra;
    return value;
}

} // namespace dj
