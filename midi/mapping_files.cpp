/*
 * Reads controller mappings from XML files into controls, bindings, colours and device settings,
 * and writes them back in a fixed order. Reading passes through loadMappingDocument, which limits
 * the size, parses the text and checks the numbers of controls and bindings, so the element
 * readers further down can convert text without range checks of their own. read_mapping_file
 * builds the result in a copy and hands it over on success; load_device_mapping then also replaces
 * the shared per-device tables. Controls have to be read before bindings, because a binding looks
 * its control up by name. Writing builds a QDomDocument, serialises it with sorted attributes and
 * saves the bytes as one file.
 */
#include "midi/mapping_files.h"

#include "common/app_folders.h"
#include "common/decks_config.h"
#include "common/whole_file.h"
#include "common/xml_document.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace dj {

namespace {

// The root tag, used both to check a loaded file and to create a new one, so the two cannot drift
// apart.
const QString midiRoot = QStringLiteral("midi");
// Joins a device's port names into the one "name" attribute and splits them again: "A|B" is read
// as the two names A and B, and empty pieces are dropped.
const QChar nameSeparator = QLatin1Char('|');

// CannotOpen leaves the error text as it was, so the caller words that message; Refused comes with
// the reason already filled in.
enum class LoadResult { Loaded, CannotOpen, Refused };

// Mapping files come from anywhere: larger ones are not read at all.
constexpr qint64 kLargestMappingFile = 4 * 1024 * 1024;
// Values on the controllers' scale, step counts, repeat intervals and HID field
// numbers all stay within this.
constexpr qint64 kLargestNumber = 32766;

// Whether the text is written as a whole number in base (10 or 16): a sign,
// for base 16 a "0x", then digits only; however many digits there are.
bool isWholeNumber(const QString &text, int base)
{
    // Skip one leading sign; a second one then fails the digit test below, so "--5" is no number.
    int at = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    // The prefix is looked for after the sign, so "-0x1F" counts as a hexadecimal number, while in
    // base 10 the "x" is refused.
    if (base == 16 && text.midRef(at, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0)
        at += 2;
    // Nothing is left after the sign or prefix: an empty text, "-" or "0x" alone is no number.
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        // isDigit also accepts the digits of other scripts; the limit to codes below 0x80 leaves
        // just 0 to 9.
        const bool digit = c.isDigit() && c.unicode() < 0x80;
        const QChar lower = c.toLower();
        const bool hexDigit = lower >= QLatin1Char('a') && lower <= QLatin1Char('f');
        if (!digit && !(base == 16 && hexDigit))
            return false;
    }
    return true;
}

// A text that reads as a number in base but lies outside [low, high], or one
// whose digits do not fit in 64 bits, which the readers would take as 0.
// Texts that are no number keep the reader's own defaults.
bool outOfRange(const QString &text, int base, qint64 low, qint64 high)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok, base);
    // toLongLong fails both for a text that is no number and for one too big for 64 bits.
    // isWholeNumber tells them apart: in base 10 "99999999999999999999" is out of range, while
    // "abc" is not and is left to the reader.
    if (!ok)
        return isWholeNumber(trimmed, base);
    return number < low || number > high;
}

// A "min" or "max" text: one hexadecimal value, or two bytes joined by "-".
bool limitIsValid(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A leading minus has to be handled before the split: "-5" would otherwise fall into an empty
    // part and "5", both of which pass, instead of being refused as a value below 0.
    if (trimmed.startsWith(QLatin1Char('-')))
        return !outOfRange(trimmed, 16, 0, kLargestNumber);
    const QStringList parts = trimmed.split(QLatin1Char('-'));
    // Both parts end up in a quint8, so each is held to 0xFF: "7F-40" passes and "100-40" is
    // refused. A text with three or more parts falls through to the last line and passes as no
    // number.
    if (parts.size() == 2)
        return !outOfRange(parts.at(0), 16, 0, 0xFF) && !outOfRange(parts.at(1), 16, 0, 0xFF);
    return !outOfRange(trimmed, 16, 0, kLargestNumber);
}

// Runs the action text through the parser that readBindings uses and judges just the value that
// comes out. The parser's own result is ignored here, because an unknown action is no reason to
// refuse the file; readBindings logs it and keeps the binding.
bool valueIsValid(const QString &actionText)
{
    qint32 action = 0;
    qint32 channel = 0;
    control_value value;
    std::array<qint32, 4> conditions{};
    bool takeover = false;
    QStringList buddies;
    midi::parse_action_string(actionText, action, channel, value, conditions, takeover, buddies);
    if (!std::isfinite(value.value))
        return false;
    // A value to be set must lie on the scale from 0 to kLargestNumber; the other kinds may be
    // negative, down to -kLargestNumber.
    if (value.kind == CV_SET)
        return value.value >= 0 && value.value <= kLargestNumber;
    return std::abs(value.value) <= kLargestNumber;
}

// The first number of the element that is out of range, as "attribute=text", or an empty text.
QString badNumber(const QDomElement &element)
{
    struct Rule
    {
        const char *attribute;
        int base;
        qint64 low;
    };
    // Every rule shares the upper limit kLargestNumber, so a rule holds just the base and the
    // lowest number allowed.
    static const std::array<Rule, 6> rules = {{{"steps-per-turn", 10, 0},
                                               {"repeat-interval", 10, 0},
                                               // -1 is a HID field's "not set".
                                               {"rid", 10, -1},
                                               {"report-length", 10, -1},
                                               {"bit-offset", 10, -1},
                                               {"message-length", 10, -1}}};
    const auto bad = [&element](const char *name) {
        const QString text = element.attribute(QLatin1String(name));
        return QLatin1String(name) + QLatin1Char('=') + text;
    };
    // These attributes are checked on whichever element carries them, whatever its tag; only the
    // "action" check at the end depends on the tag.
    for (const Rule &rule : rules) {
        const QString name = QLatin1String(rule.attribute);
        if (element.hasAttribute(name) && outOfRange(element.attribute(name), rule.base, rule.low, kLargestNumber))
            return bad(rule.attribute);
    }
    for (const char *name : {"min", "max"}) {
        if (element.hasAttribute(QLatin1String(name)) && !limitIsValid(element.attribute(QLatin1String(name))))
            return bad(name);
    }
    // writeOutput ends the list with a ";", as in "0;3f;7f;", so the empty last piece has to be
    // skipped.
    const QStringList values =
        element.attribute(QStringLiteral("values")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &text : values) {
        if (outOfRange(text, 16, 0, kLargestNumber))
            return bad("values");
    }
    if (element.tagName() == QLatin1String("map") && !valueIsValid(element.attribute(QStringLiteral("action"))))
        return bad("action");
    return {};
}

// Where the controls and bindings hold a number out of range: the element's line and the text; empty when none.
QString firstBadNumber(const QDomElement &root)
{
    // The document is at most kDeepestXmlNesting levels deep, so the walk's recursion is bounded.
    const std::function<QString(const QDomElement &)> walk = [&walk](const QDomElement &parent) -> QString {
        // Depth first in document order, an element before its children, so the first hit is the
        // topmost bad number of the section.
        for (QDomElement element = parent.firstChildElement(); !element.isNull();
             element = element.nextSiblingElement()) {
            const QString bad = badNumber(element);
            if (!bad.isEmpty())
                return QStringLiteral("line %1: %2 is out of range").arg(element.lineNumber()).arg(bad);
            const QString below = walk(element);
            if (!below.isEmpty())
                return below;
        }
        return {};
    };
    // The same two elements that readContent takes its controls and bindings from: the first of
    // each name anywhere below the root. A missing section gives a null element, which has no
    // children, so the walk finds nothing; read_mapping_file reports the missing section itself.
    for (const char *section : {"midi-device", "midi-map"}) {
        const QString bad = walk(root.elementsByTagName(QLatin1String(section)).at(0).toElement());
        if (!bad.isEmpty())
            return bad;
    }
    return {};
}

// Reads and checks a mapping file; a file that is too large, declares entities,
// is not XML, has a root other than "midi" or holds a number out of range is
// refused with why in error. A file that cannot be opened is left to the caller.
LoadResult loadMappingDocument(const QString &path, QDomDocument &document, QString *error)
{
    // The error pointer is written without a check here, so it must not be null; the overload
    // below supplies a text of its own when its caller has none.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::CannotOpen;
    // A first check on the reported size, so that a large file is turned down before any of it is
    // read.
    if (file.size() > kLargestMappingFile) {
        *error = QStringLiteral("the file is larger than 4 MiB");
        return LoadResult::Refused;
    }
    // Asks for one byte more than allowed. The reported size can differ from what is actually
    // read, for example when the file grows in between, and that extra byte is what shows the
    // limit was passed.
    const QByteArray bytes = file.read(kLargestMappingFile + 1);
    if (bytes.size() > kLargestMappingFile) {
        *error = QStringLiteral("the file is larger than 4 MiB");
        return LoadResult::Refused;
    }
    // Entities are never expanded: a file declaring any is not a mapping file.
    if (bytes.contains("<!ENTITY")) {
        *error = QStringLiteral("the file declares XML entities");
        return LoadResult::Refused;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!common::setXmlContent(document, bytes, &message, &line, &column)) {
        *error = QStringLiteral("not XML (line %1, column %2: %3)").arg(line).arg(column).arg(message);
        return LoadResult::Refused;
    }
    const QString root = document.documentElement().tagName();
    // A document without a root element has an empty tag name, which also differs from "midi" and
    // is reported as "missing".
    if (root != midiRoot) {
        *error = QStringLiteral("the root element is %1 instead of midi")
                     .arg(root.isEmpty() ? QStringLiteral("missing") : root);
        return LoadResult::Refused;
    }
    *error = firstBadNumber(document.documentElement());
    // firstBadNumber returns an empty text when all is well, so a successful load also clears
    // whatever the caller had in error.
    return error->isEmpty() ? LoadResult::Loaded : LoadResult::Refused;
}

// As above, a refusal logged with the reader's name; why also in error when given.
LoadResult loadMappingDocument(const QString &path, QDomDocument &document, const char *reader,
                               QString *error = nullptr)
{
    QString why;
    // The QString pointer as third argument selects the overload above, so this is no recursion.
    // Callers that pass no reader name, such as load_mapping_document, reach that overload
    // directly and get no log line.
    const LoadResult result = loadMappingDocument(path, document, error ? error : &why);
    // CannotOpen is not logged here, because for some callers it is ordinary: the folder search
    // just moves on to the next file.
    if (result == LoadResult::Refused)
        qWarning().noquote() << "Failed to load MIDI XML" << reader << path << "error:" << (error ? *error : why);
    return result;
}

// Port names can hold anything; the file name made from one stays inside its folder.
QString safeFileName(QString name)
{
    for (QChar &c : name) {
        // Both kinds of slash are replaced on every platform, so "A/B" becomes "A_B".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name;
}

} // namespace

// Finds the mapping file for a device by reading the root attributes of the files in the folder,
// whatever the files are called. A match marked as default wins at once; otherwise the first match
// in the sorted list is used. The result is empty when nothing matches or the folder cannot be
// made.
QString get_midi_device_file_path(const console_id &device, const QString &folder)
{
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    // Creates the folder, with its parents, when it does not exist yet; whether that worked is
    // judged by the exists test that follows.
    dir.mkpath(QStringLiteral("."));
    if (!dir.exists())
        return {};
    // The sorting decides which of several non-default matches is returned. It runs backwards
    // through the names without regard to case, so "b.djm" is tried before "A.djm".
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.djm"), QStringLiteral("*.xml")},
                                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                                  QDir::Name | QDir::IgnoreCase | QDir::Reversed);
    QString found;
    for (const QFileInfo &info : files) {
        QDomDocument document;
        // A file that cannot be opened or is refused is passed over, so one broken file does not
        // hide the others.
        if (loadMappingDocument(info.filePath(), document, "dj::get_midi_device_file_path") != LoadResult::Loaded)
            continue;
        const console_id fileDevice = midi::read_mapping_header(document.documentElement());
        if (!(fileDevice == device))
            continue;
        if (fileDevice.isDefault)
            return info.canonicalFilePath();
        // Keep the first match but go on searching, since a later file may be the default one.
        if (found.isEmpty())
            found = info.canonicalFilePath();
    }
    return found;
}

} // namespace dj

namespace dj::midi {

namespace {

// Indexed by the CT_ constants, both to recognise a word and to write one, so the order here must
// follow their values. Adding a type means adding its word at the matching place.
const std::array<const char *, 5> typeWords = {"toggle", "interval", "pad_interval", "color", "set"};

// The one spelling of a set flag for reading and writing. The comparison is exact, so "Yes" or
// "true" counts as not set.
QString yes()
{
    return QStringLiteral("yes");
}

// Lower-case hexadecimal; a negative number keeps its sign, as the reader expects.
QString hex(qint64 number)
{
    // QString::number treats a negative number as unsigned in bases other than 10, so -1 would
    // come out as a row of f digits; the sign is put in front by hand. Taking a qint64 means that
    // negating any qint32 cannot overflow.
    return number < 0 ? QLatin1Char('-') + QString::number(-number, 16) : QString::number(number, 16);
}

// A hexadecimal attribute text, trimmed; fallback when it is not a number.
qint32 hexNumber(const QString &text, qint32 fallback = 0)
{
    // The base 16 conversion accepts either case and an optional "0x": "7F", "7f" and "0x7f" all
    // give 127.
    bool ok = false;
    const qint32 number = text.trimmed().toInt(&ok, 16);
    return ok ? number : fallback;
}

// A type outside the table is written as "toggle", which is also what the readers make of a word
// they do not recognise.
QString typeWord(qint32 type)
{
    if (type < 0 || type >= int(typeWords.size()))
        return QLatin1String(typeWords[CT_TOGGLE]);
    return QLatin1String(typeWords[size_t(type)]);
}

// The first element of that name anywhere below the parent, or a null element.
QDomElement firstBelow(const QDomElement &parent, const QString &tag)
{
    return parent.elementsByTagName(tag).at(0).toElement();
}

// Keeps document order, and an empty element gives an empty text instead of being left out, so the
// number of entries survives saving and loading.
QStringList textsOf(const QDomElement &root, const QString &tag)
{
    QStringList texts;
    const QDomNodeList nodes = root.elementsByTagName(tag);
    for (int i = 0; i < nodes.count(); ++i)
        texts.append(nodes.at(i).toElement().text());
    return texts;
}

// Sorts names without regard to case; names equal but for case keep a fixed order.
bool nameLess(const QString &a, const QString &b)
{
    // Example: "Play" and "play" are equal in the first comparison, and the plain one then puts
    // "Play" first. std::sort does not keep equal items in place and the names come from hashes,
    // so without this second step their order could change between runs.
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

// ---- reading ----

void readHidField(HIDMessage &field, const QDomElement &element)
{
    struct Part
    {
        const char *attribute;
        void (HIDMessage::*set)(qint32);
    };
    static const std::array<Part, 4> parts = {{{"rid", &HIDMessage::setReportId},
                                               {"report-length", &HIDMessage::setReportLength},
                                               {"bit-offset", &HIDMessage::setBitOffset},
                                               {"message-length", &HIDMessage::setMessageLength}}};
    // An attribute that is missing or is no number leaves the field at the value it already has,
    // so setters run just for numbers actually given.
    for (const Part &part : parts) {
        const QString name = QLatin1String(part.attribute);
        if (!element.hasAttribute(name))
            continue;
        bool ok = false;
        const qint32 number = element.attribute(name).toInt(&ok);
        if (ok)
            (field.*part.set)(number);
    }
}

// The template of a MIDI controller or the report field of a HID one.
void readMessage(ControlMessage &message, const QDomElement &element, bool hid)
{
    // The message is filled through the base type, so inputs and outputs share this one function.
    // Only one of the two members is filled; the other keeps its initial value.
    if (hid)
        readHidField(message.hidField, element);
    else
        message.midi.parse(element.attribute(QStringLiteral("message")));
}

// "first-last" as two hexadecimal bytes; false unless there are exactly two parts.
bool readRange(const QString &text, quint8 &first, quint8 &last)
{
    // On a false result first and last are untouched. The casts below lose nothing, because
    // limitIsValid has held each half of a two-part text to 0xFF; a half that is no number becomes
    // 0.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return false;
    first = quint8(hexNumber(parts.at(0)));
    last = quint8(hexNumber(parts.at(1)));
    return true;
}

void readStepsPerTurn(ControlInput &input, const QDomElement &element)
{
    bool ok = false;
    // A missing attribute means 128 steps, while one that is present but no number, such as "abc",
    // gives 0.
    const QString text = element.attribute(QStringLiteral("steps-per-turn"), QStringLiteral("128"));
    const qint32 steps = text.trimmed().toInt(&ok);
    input.stepsPerTurn = ok ? steps : 0;
}

// Reads "min" and "max", whose meaning depends on the kind of input: plain limits for an ordinary
// control, a pair of byte ranges for an incremental MIDI one, and the limits of the field for an
// incremental HID one. input.incremental must already be set.
void readInputRange(ControlInput &input, const QDomElement &element, bool hid)
{
    const QString minText = element.attribute(QStringLiteral("min"), QStringLiteral("00"));
    const QString maxText = element.attribute(QStringLiteral("max"), QStringLiteral("7F"));
    // An incremental MIDI input has byte ranges in these texts, so its min and max keep their
    // initial values.
    if (!input.incremental || hid) {
        input.min = hexNumber(minText);
        input.max = hexNumber(maxText);
    }
    if (!input.incremental)
        return;
    readStepsPerTurn(input, element);
    if (hid) {
        // The lower half of the field's range turns one way, the upper half the other.
        const qint64 min = input.min;
        const qint64 max = input.max;
        // With min 0 and max 7F, half is 63: down runs from 127 to 64 and up from 1 to 63, the
        // same ranges as the MIDI defaults below. The lowest value itself belongs to neither
        // direction.
        const qint64 half = (max - min) / 2;
        input.downFirst = quint8(max);
        input.downLast = quint8(min + half + 1);
        input.upFirst = quint8(min + 1);
        input.upLast = quint8(min + half);
        return;
    }
    // "min" holds the range for turning down and "max" the one for turning up. A missing attribute
    // also ends here, as its default "00" or "7F" has just one part, and gets the usual split of
    // 7F to 40 down and 01 to 3F up.
    if (!readRange(minText, input.downFirst, input.downLast)) {
        input.downFirst = 0x7F;
        input.downLast = 0x40;
    }
    if (!readRange(maxText, input.upFirst, input.upLast)) {
        input.upFirst = 0x01;
        input.upLast = 0x3F;
    }
}

ControlInput readInput(const QDomElement &element, bool hid)
{
    ControlInput input;
    const QString type = element.attribute(QStringLiteral("type")).trimmed();
    const bool inverted = element.attribute(QStringLiteral("inverted")).trimmed() == yes();
    if (type == QLatin1String(typeWords[CT_PAD_INTERVAL])) {
        input.type = CT_PAD_INTERVAL;
        input.velocity = element.attribute(QStringLiteral("velocity")).trimmed() == yes();
        input.inverted = inverted;
    } else if (type == QLatin1String(typeWords[CT_INTERVAL])) {
        input.type = CT_INTERVAL;
        input.inverted = inverted;
    } else {
        // Every other word, a missing type included, is a toggle. The inverted flag is not taken
        // over for it, and the repeat interval belongs to toggles alone.
        input.type = CT_TOGGLE;
        input.repeatInterval = element.attribute(QStringLiteral("repeat-interval")).toInt();
    }
    readMessage(input, element, hid);
    // Has to come before readInputRange, which chooses how to read the limits by this flag.
    input.incremental = element.attribute(QStringLiteral("incremental")).trimmed() == yes();
    readInputRange(input, element, hid);
    return input;
}

ControlMessage readLsbInput(const QDomElement &element)
{
    ControlMessage message;
    message.min = hexNumber(element.attribute(QStringLiteral("min"), QStringLiteral("00")), 0);
    // Unlike in readInput, a "max" that is no number becomes 127 here and not 0.
    message.max = hexNumber(element.attribute(QStringLiteral("max"), QStringLiteral("7F")), 127);
    const QString type = element.attribute(QStringLiteral("type")).trimmed();
    message.type = type == QLatin1String(typeWords[CT_INTERVAL]) ? CT_INTERVAL : CT_TOGGLE;
    readMessage(message, element, false);
    return message;
}

ControlOutput readOutput(const QDomElement &element, bool hid)
{
    ControlOutput output;
    const QString type = element.attribute(QStringLiteral("type")).trimmed();
    output.type = CT_TOGGLE;
    // "pad_interval" is not among the words looked for, so an output with that type stays a
    // toggle.
    for (qint32 t : {CT_INTERVAL, CT_SET, CT_COLOR}) {
        if (type == QLatin1String(typeWords[size_t(t)]))
            output.type = t;
    }
    readMessage(output, element, hid);
    output.min = hexNumber(element.attribute(QStringLiteral("min"), QStringLiteral("00")));
    output.max = hexNumber(element.attribute(QStringLiteral("max"), QStringLiteral("7F")));
    output.note = element.attribute(QStringLiteral("note")) == yes();
    output.name = element.attribute(QStringLiteral("name"));
    const QStringList values =
        element.attribute(QStringLiteral("values")).trimmed().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // An entry that is no number is dropped and the later ones move up: "0;zz;7F" gives the two
    // values 0 and 127.
    for (const QString &text : values) {
        bool ok = false;
        const qint32 value = text.toInt(&ok, 16);
        if (ok)
            output.values.append(value);
    }
    return output;
}

// Takes the first input and the first lsbit-input found below the control, but all of its outputs.
// The lsbit-input is skipped for HID devices, and writeControl does the same.
MidiControl readControl(const QDomElement &element, bool hid)
{
    MidiControl control;
    control.name = element.attribute(QStringLiteral("name"));
    const QDomElement input = firstBelow(element, QStringLiteral("input"));
    if (!input.isNull())
        control.inputs.append(readInput(input, hid));
    const QDomElement lsbInput = firstBelow(element, QStringLiteral("lsbit-input"));
    if (!lsbInput.isNull() && !hid)
        control.lsbInputs.append(readLsbInput(lsbInput));
    const QDomNodeList outputs = element.elementsByTagName(QStringLiteral("output"));
    for (int i = 0; i < outputs.count(); ++i)
        control.outputs.append(readOutput(outputs.at(i).toElement(), hid));
    return control;
}

void readControls(QHash<QString, MidiControl> &controls, const QDomElement &device, bool hid)
{
    // Comments and text between the controls are no controls.
    for (QDomElement element = device.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        // The tag name is not looked at: each child element counts as a control. Of two controls
        // with the same name the later one replaces the earlier, and controls already in the hash
        // under other names stay.
        MidiControl control = readControl(element, hid);
        controls.insert(control.name, control);
    }
}

void readBindings(QList<ControlMapping> &mappings, const QHash<QString, MidiControl> &controls, const QDomElement &map)
{
    for (QDomElement element = map.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        const QString name = element.attribute(QStringLiteral("name"));
        const auto control = controls.constFind(name);
        // The lookup is by exact name, case included. A binding without its control is dropped, so
        // it will also be absent from a file written from these mappings.
        if (control == controls.constEnd()) {
            qDebug().noquote() << "No MIDI control named" << name;
            continue;
        }
        bool ok = false;
        // Only a number above 0 switches the output off; a missing attribute, "0" or a text that
        // is no number leaves it on.
        const int disabled = element.attribute(QStringLiteral("output-disabled")).toInt(&ok);
        ControlMapping binding;
        const QString action = element.attribute(QStringLiteral("action"));
        // An action this program does not know binds "nothing", so the file is written back whole.
        if (!parse_action_string(action, binding.action, binding.channel, binding.value, binding.conditions,
                                 binding.takeover, binding.takeoverBuddies))
            qWarning().noquote() << "Unknown action in MIDI mapping, bound to nothing:" << action;
        // The binding gets a copy of the control, so a later change to the hash does not reach it.
        binding.control = *control;
        binding.lastValue = -1.0f;
        binding.outputEnabled = !(ok && disabled > 0);
        mappings.append(binding);
    }
}

void readSoundcard(console_id &device, const QDomElement &element)
{
    device.channels = element.attribute(QStringLiteral("channels")).toInt();
    const QString volume = element.attribute(QStringLiteral("volume"));
    // Volume counts as true for any text other than "false", so "1" is enough, while the flags
    // below need exactly "true". Without a soundcard element all of them are false and channels is
    // 0.
    device.volume = !volume.isEmpty() && volume != QLatin1String("false");
    const auto flag = [&element](const char *name) {
        return element.attribute(QLatin1String(name)) == QLatin1String("true");
    };
    device.master = flag("master");
    device.headphones = flag("headphones");
    device.cue2mix = flag("cue2mix");
    device.gain = flag("gain");
}

// Brings a message text into one form, so that "f0 7e" and "F07E" are the same text afterwards.
QString hexMessageText(const QString &text)
{
    return QString(text).remove(QLatin1Char(' ')).toUpper();
}

// What the reader fills, gathered before any of it reaches the caller.
struct MappingContent
{
    // read_mapping_file fills this struct by position, so the order of the fields matters:
    // swapping two of the same type would still compile and would exchange their contents.
    QString helpUrl;
    QString picture;
    QString sysex;
    QStringList onStart;
    QStringList onExit;
    QHash<QString, MappingColor> colors;
    QHash<QString, MidiControl> controls;
    QList<ControlMapping> mappings;
    ConsoleMapping header;
    bool master = false;
    console_id device;
};

void readColors(QHash<QString, MappingColor> &colors, const QDomElement &list)
{
    const QDomNodeList nodes = list.elementsByTagName(QStringLiteral("color"));
    for (int i = 0; i < nodes.count(); ++i) {
        const QDomElement element = nodes.at(i).toElement();
        MappingColor color;
        // The lower-case name is also the key, so "Red" and "red" are one entry and the later one
        // wins.
        color.name = element.attribute(QStringLiteral("name")).toLower();
        color.on = element.attribute(QStringLiteral("on"));
        color.off = element.attribute(QStringLiteral("off"));
        colors.insert(color.name, color);
    }
}

// Fills content from a document that has passed the checks. Single values and the start and exit
// texts are replaced, while colours, controls and bindings are added to what content already
// holds. Names, USB ids and the hid flag of the device are not read here; they stay as the caller
// gave them.
void readContent(MappingContent &content, const QDomElement &root, const QString &path, bool fillHeader)
{
    console_id &device = content.device;
    bool ok = false;
    device.isDefault = root.attribute(QStringLiteral("default")).toInt(&ok) == 1 && ok;
    device.hwInMixOff = hexMessageText(root.attribute(QStringLiteral("hw-in-mix-off")));
    device.hwInMixOn = hexMessageText(root.attribute(QStringLiteral("hw-in-mix-on")));
    readSoundcard(device, root.firstChildElement(QStringLiteral("soundcard")));
    read_decks_config(device.decks, root.firstChildElement(QStringLiteral("decks")));
    // A pattern the caller already has takes precedence over the one in the file.
    if (content.sysex.isEmpty())
        content.sysex = hexMessageText(root.attribute(QStringLiteral("sysex")));

    // Done after the soundcard and the decks have been read, because the header takes a copy of
    // the device as it is at this point.
    if (fillHeader) {
        content.header.file = path;
        content.header.id = device;
        content.header.mapName = root.attribute(QStringLiteral("map-name"));
        content.header.description = root.attribute(QStringLiteral("description"));
        content.header.version = root.attribute(QStringLiteral("version"));
    }

    content.picture = firstBelow(root, QStringLiteral("picture")).text();
    content.helpUrl = firstBelow(root, QStringLiteral("help-url")).attribute(QStringLiteral("url"));
    const QDomNodeList masters = root.elementsByTagName(QStringLiteral("master"));
    // Three cases: no master element switches the flag off, the value "true" switches it on, and
    // any other value leaves what the caller had.
    if (masters.isEmpty())
        content.master = false;
    else if (masters.at(0).toElement().attribute(QStringLiteral("value")) == QLatin1String("true"))
        content.master = true;
    content.onStart = textsOf(root, QStringLiteral("onstart"));
    content.onExit = textsOf(root, QStringLiteral("onexit"));
    readColors(content.colors, root.firstChildElement(QStringLiteral("colors-list")));

    // Whether messages are read as MIDI templates or as HID fields follows the caller's device and
    // not the "hid" attribute of this root, so the caller has to set that flag first. The bindings
    // come second because they search the controls read here.
    readControls(content.controls, firstBelow(root, QStringLiteral("midi-device")), device.hid);
    readBindings(content.mappings, content.controls, firstBelow(root, QStringLiteral("midi-map")));
}

// ---- writing ----

void writeHidField(QDomElement &element, const HIDMessage &field)
{
    // Written in decimal, as readHidField expects. A -1 is written like any other number, and
    // badNumber accepts it again on loading.
    element.setAttribute(QStringLiteral("rid"), field.reportId());
    element.setAttribute(QStringLiteral("report-length"), field.reportLength());
    element.setAttribute(QStringLiteral("bit-offset"), field.bitOffset());
    element.setAttribute(QStringLiteral("message-length"), field.messageLength());
}

void writeMessage(QDomElement &element, const ControlMessage &message, bool hid)
{
    element.setAttribute(QStringLiteral("type"), typeWord(message.type));
    if (hid)
        writeHidField(element, message.hidField);
    else
        element.setAttribute(QStringLiteral("message"), message.midi.text());
}

// A flag that is off is left out, since the readers take a missing attribute as not set.
void writeFlag(QDomElement &element, const char *name, bool flag)
{
    if (flag)
        element.setAttribute(QLatin1String(name), yes());
}

QDomElement writeInput(QDomDocument &document, const ControlInput &input, bool hid)
{
    QDomElement element = document.createElement(QStringLiteral("input"));
    writeMessage(element, input, hid);
    // The counterpart of readInputRange: an incremental MIDI input gets its two ranges, by default
    // "7f-40" and "1-3f". An incremental HID input gets plain limits, from which the reader works
    // the ranges out again.
    if (input.incremental && !hid) {
        element.setAttribute(QStringLiteral("min"), hex(input.downFirst) + QLatin1Char('-') + hex(input.downLast));
        element.setAttribute(QStringLiteral("max"), hex(input.upFirst) + QLatin1Char('-') + hex(input.upLast));
    } else {
        element.setAttribute(QStringLiteral("min"), hex(input.min));
        element.setAttribute(QStringLiteral("max"), hex(input.max));
    }
    if (input.incremental)
        element.setAttribute(QStringLiteral("steps-per-turn"), input.stepsPerTurn);
    writeFlag(element, "incremental", input.incremental);
    writeFlag(element, "inverted", input.inverted);
    writeFlag(element, "velocity", input.velocity);
    // A missing interval is read as 0, so leaving 0 out loses nothing.
    if (input.repeatInterval != 0)
        element.setAttribute(QStringLiteral("repeat-interval"), input.repeatInterval);
    return element;
}

QDomElement writeLsbInput(QDomDocument &document, const ControlMessage &message)
{
    QDomElement element = document.createElement(QStringLiteral("lsbit-input"));
    writeMessage(element, message, false);
    element.setAttribute(QStringLiteral("min"), hex(message.min));
    element.setAttribute(QStringLiteral("max"), hex(message.max));
    return element;
}

QDomElement writeOutput(QDomDocument &document, const ControlOutput &output, bool hid)
{
    QDomElement element = document.createElement(QStringLiteral("output"));
    writeMessage(element, output, hid);
    element.setAttribute(QStringLiteral("min"), hex(output.min));
    element.setAttribute(QStringLiteral("max"), hex(output.max));
    writeFlag(element, "note", output.note);
    if (!output.name.isEmpty())
        element.setAttribute(QStringLiteral("name"), output.name);
    if (!output.values.isEmpty()) {
        QString values;
        // Each value is followed by a ";", the last one too; the reader skips the empty piece this
        // leaves.
        for (qint32 value : output.values)
            values += hex(value) + QLatin1Char(';');
        element.setAttribute(QStringLiteral("values"), values);
    }
    return element;
}

QDomElement writeControl(QDomDocument &document, const MidiControl &control, bool hid)
{
    QDomElement element = document.createElement(QStringLiteral("control"));
    element.setAttribute(QStringLiteral("name"), control.name);
    // The lists can hold more, but only the first entry is written, just as readControl takes only
    // the first.
    if (!control.inputs.isEmpty())
        element.appendChild(writeInput(document, control.inputs.first(), hid));
    if (!control.lsbInputs.isEmpty() && !hid)
        element.appendChild(writeLsbInput(document, control.lsbInputs.first()));
    for (const ControlOutput &output : control.outputs)
        element.appendChild(writeOutput(document, output, hid));
    return element;
}

// Only the controls some binding uses are kept.
QDomElement writeControls(QDomDocument &document, const QHash<QString, MidiControl> &controls,
                          const QList<ControlMapping> &mappings, bool hid)
{
    // Names are compared without regard to case, so a binding to "PLAY" also keeps a control
    // called "Play".
    QSet<QString> used;
    for (const ControlMapping &mapping : mappings)
        used.insert(mapping.control.name.toCaseFolded());
    QList<MidiControl> kept;
    for (const MidiControl &control : controls) {
        if (used.contains(control.name.toCaseFolded()))
            kept.append(control);
    }
    // The hash gives its controls in no fixed order; sorting them keeps the file the same from one
    // save to the next.
    std::sort(kept.begin(), kept.end(),
              [](const MidiControl &a, const MidiControl &b) { return nameLess(a.name, b.name); });
    QDomElement element = document.createElement(QStringLiteral("midi-device"));
    for (const MidiControl &control : kept)
        element.appendChild(writeControl(document, control, hid));
    return element;
}

// Takes the list by value, because sorting it must not change the order the caller sees.
QDomElement writeBindings(QDomDocument &document, QList<ControlMapping> mappings)
{
    // The sort has to be stable: one control can have several bindings, and these stay in the
    // order they had in the list.
    std::stable_sort(mappings.begin(), mappings.end(), [](const ControlMapping &a, const ControlMapping &b) {
        return a.control.name.compare(b.control.name, Qt::CaseInsensitive) < 0;
    });
    QDomElement element = document.createElement(QStringLiteral("midi-map"));
    for (const ControlMapping &mapping : mappings) {
        QDomElement map = document.createElement(QStringLiteral("map"));
        map.setAttribute(QStringLiteral("name"), mapping.control.name);
        map.setAttribute(QStringLiteral("action"), write_action_string(mapping));
        if (!mapping.outputEnabled)
            map.setAttribute(QStringLiteral("output-disabled"), QStringLiteral("1"));
        element.appendChild(map);
    }
    return element;
}

QDomElement writeColors(QDomDocument &document, const QHash<QString, MappingColor> &colors)
{
    // The values come in hash order, hence the sorting by name before they are written.
    QList<MappingColor> sorted = colors.values();
    std::sort(sorted.begin(), sorted.end(),
              [](const MappingColor &a, const MappingColor &b) { return nameLess(a.name, b.name); });
    QDomElement element = document.createElement(QStringLiteral("colors-list"));
    for (const MappingColor &color : sorted) {
        QDomElement entry = document.createElement(QStringLiteral("color"));
        entry.setAttribute(QStringLiteral("name"), color.name);
        entry.setAttribute(QStringLiteral("on"), color.on);
        entry.setAttribute(QStringLiteral("off"), color.off);
        element.appendChild(entry);
    }
    return element;
}

QDomElement writeSoundcard(QDomDocument &document, const console_id &device)
{
    // Both words are written out, and readSoundcard reads each back as the same flag, volume
    // included.
    const auto word = [](bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); };
    QDomElement element = document.createElement(QStringLiteral("soundcard"));
    element.setAttribute(QStringLiteral("channels"), device.channels);
    element.setAttribute(QStringLiteral("volume"), word(device.volume));
    element.setAttribute(QStringLiteral("master"), word(device.master));
    element.setAttribute(QStringLiteral("headphones"), word(device.headphones));
    element.setAttribute(QStringLiteral("cue2mix"), word(device.cue2mix));
    element.setAttribute(QStringLiteral("gain"), word(device.gain));
    return element;
}

QDomElement textElement(QDomDocument &document, const QString &tag, const QString &text)
{
    QDomElement element = document.createElement(tag);
    // An empty text gives an element without children. The element itself is still written, so an
    // empty start or exit text comes back as an empty entry.
    if (!text.isEmpty())
        element.appendChild(document.createTextNode(text));
    return element;
}

// Four upper-case digits with leading zeros: 0x7fd becomes "07FD".
QString usbId(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

// The loaded header of the controller, without adding one.
const ConsoleMapping *loadedHeader(const console_id &device)
{
    for (const auto &pair : deviceHeaders) {
        // The pointer leads into deviceHeaders itself and is good only until that list is changed.
        if (pair.first == device)
            return &pair.second;
    }
    return nullptr;
}

// Puts the identity of the device on the root, in the form read_mapping_header understands. Ids of
// 0 and unset flags are left out, because a missing attribute is read as just that.
void writeRootAttributes(QDomElement &root, const console_id &device, const QString &sysex,
                         const ConsoleMapping *header)
{
    if (!device.names.isEmpty())
        root.setAttribute(QStringLiteral("name"), device.names.join(nameSeparator));
    if (device.vendorId != 0)
        root.setAttribute(QStringLiteral("vid"), usbId(device.vendorId));
    if (device.productId != 0)
        root.setAttribute(QStringLiteral("pid"), usbId(device.productId));
    // The pattern passed in comes before the one kept with the device.
    const QString pattern = sysex.isEmpty() ? device.sysex : sysex;
    if (!pattern.isEmpty())
        root.setAttribute(QStringLiteral("sysex"), pattern);
    root.setAttribute(QStringLiteral("hw-in-mix-on"), device.hwInMixOn);
    root.setAttribute(QStringLiteral("hw-in-mix-off"), device.hwInMixOff);
    if (device.isDefault)
        root.setAttribute(QStringLiteral("default"), QStringLiteral("1"));
    if (device.hid)
        root.setAttribute(QStringLiteral("hid"), QStringLiteral("1"));
    // Without a header from the caller the loaded one is used, so that saving bindings does not
    // lose the map's name, description and version. If there is none either, the three attributes
    // are left out.
    if (!header)
        header = loadedHeader(device);
    if (header) {
        root.setAttribute(QStringLiteral("map-name"), header->mapName);
        root.setAttribute(QStringLiteral("description"), header->description);
        root.setAttribute(QStringLiteral("version"), header->version);
    }
}

// QDom keeps attributes in hash order, which changes from run to run; the file
// gets them sorted by name so that saving an unchanged mapping gives the same bytes.
void serialiseElement(QXmlStreamWriter &writer, const QDomElement &element)
{
    writer.writeStartElement(element.tagName());
    const QDomNamedNodeMap attributes = element.attributes();
    QList<QDomAttr> sorted;
    for (int i = 0; i < attributes.count(); ++i)
        sorted.append(attributes.item(i).toAttr());
    // An attribute name occurs once in an element, so sorting by name alone gives a single
    // possible order.
    std::sort(sorted.begin(), sorted.end(), [](const QDomAttr &a, const QDomAttr &b) { return a.name() < b.name(); });
    for (const QDomAttr &attribute : sorted)
        writer.writeAttribute(attribute.name(), attribute.value());
    // Only elements and text are passed on; comments in a loaded document do not reach the written
    // file.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            serialiseElement(writer, child.toElement());
        else if (child.isText())
            writer.writeCharacters(child.nodeValue());
    }
    writer.writeEndElement();
}

// Turns the root element and all below it into indented text. The document type is put in front by
// hand, because only the element tree goes through the writer. No XML declaration is written; the
// writer produces UTF-8, which XML assumes when there is none.
QByteArray serialise(const QDomDocument &document)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    serialiseElement(writer, document.documentElement());
    writer.writeEndDocument();
    // The writer begins the root element on a line of its own.
    return QByteArrayLiteral("<!DOCTYPE MidiML>") + bytes;
}

// A failure is logged here with its reason, so the callers just pass the result on.
bool saveFile(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (!common::writeWholeFile(path, bytes, {}, &error)) {
        qWarning().noquote() << "Cannot write MIDI mapping file" << path << error;
        return false;
    }
    return true;
}

} // namespace

// applicationDirPath needs the QCoreApplication object to exist, so this must not be called while
// static objects are being set up.
MappingFolders mappingFolders()
{
    return {common::getAppDataPath() + QStringLiteral("/midi"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/midi")};
}

bool inMappingFolder(const QString &path, const MappingFolders &folders)
{
    // Compares resolved folder paths, so links and relative paths to the same folder match. The
    // file itself need not exist, but its folder must. Only the direct parent counts: a file in a
    // subfolder is not in the mapping folder.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; without this test two missing
    // folders would count as the same one.
    return !folder.isEmpty()
           && (folder == QFileInfo(folders.user).canonicalFilePath()
               || folder == QFileInfo(folders.builtIn).canonicalFilePath());
}

QString find_mapping_file(const console_id &device, bool newNameAllowed, const MappingFolders &folders)
{
    // The user's folder is searched first, so a mapping there takes the place of a built-in one
    // for the same device.
    QString path = get_midi_device_file_path(device, folders.user);
    if (path.isEmpty())
        path = get_midi_device_file_path(device, folders.builtIn);
    // An empty result means that nothing was found and the caller wants no new name; otherwise the
    // path made below is for a file that may not exist yet.
    if (!path.isEmpty() || !newNameAllowed)
        return path;
    QString name = device.names.isEmpty() ? QString() : device.names.first();
    if (name.isEmpty())
        name = device.toString();
    // Keeps the HID mapping of a device apart from a MIDI one of the same name: "Deck HID.djm"
    // beside "Deck.djm".
    if (device.hid)
        name += QStringLiteral(" HID");
    return folders.user + QLatin1Char('/') + safeFileName(name) + QStringLiteral(".djm");
}

bool load_mapping_document(const QString &path, QDomDocument &document, QString *error)
{
    // Loaded into a document of its own, so the caller's stays as it was when the file is refused.
    // The error pointer must not be null; nothing is logged here, so reporting is up to the
    // caller.
    QDomDocument read;
    switch (loadMappingDocument(path, read, error)) {
    case LoadResult::CannotOpen:
        *error = QStringLiteral("the file cannot be opened");
        return false;
    case LoadResult::Refused:
        return false;
    case LoadResult::Loaded:
        break;
    }
    document = read;
    return true;
}

// Changes three root attributes by reading the whole file and writing it again; elements this
// program does not know are carried along. A file that fails the loading checks is not
// overwritten.
bool write_mapping_header(const QString &path, const QString &mapName, const QString &description,
                          const QString &version)
{
    QDomDocument document;
    QString error;
    if (!load_mapping_document(path, document, &error)) {
        qWarning().noquote() << "Mapping header not written to" << path << "error:" << error;
        return false;
    }
    // A QDomElement is a handle to the node in the document, so the attributes set here are part
    // of what is serialised below.
    QDomElement root = document.documentElement();
    root.setAttribute(QStringLiteral("map-name"), mapName);
    root.setAttribute(QStringLiteral("description"), description);
    root.setAttribute(QStringLiteral("version"), version);
    return saveFile(path, serialise(document));
}

// Reads only the root's attributes, which is enough for the folder search to compare devices
// without reading controls. Missing attributes give empty texts, ids of 0 and flags that are off.
console_id read_mapping_header(const QDomElement &root)
{
    console_id device;
    device.names = root.attribute(QStringLiteral("name")).split(nameSeparator, Qt::SkipEmptyParts);
    bool ok = false;
    // An id that is not hexadecimal or exceeds FFFF does not fit the conversion and becomes 0, the
    // value that stands for no id.
    const quint16 vendorId = root.attribute(QStringLiteral("vid")).toUShort(&ok, 16);
    device.vendorId = ok ? vendorId : 0;
    const quint16 productId = root.attribute(QStringLiteral("pid")).toUShort(&ok, 16);
    device.productId = ok ? productId : 0;
    device.sysex = root.attribute(QStringLiteral("sysex"));
    device.isDefault = root.attribute(QStringLiteral("default")).toInt(&ok) == 1 && ok;
    device.hwInMixOff = root.attribute(QStringLiteral("hw-in-mix-off"));
    device.hwInMixOn = root.attribute(QStringLiteral("hw-in-mix-on"));
    device.hid = root.attribute(QStringLiteral("hid")).toInt() > 0;
    return device;
}

// The references are both input and output: their values on entry are the starting point that the
// file's content is merged into. They are changed only on success, except that master is cleared
// when the file cannot be opened. Bindings are appended, so a caller wanting just those of the
// file must pass an empty list.
bool read_mapping_file(QString &helpUrl, QString &picture, QString &sysex, QStringList &onStart, QStringList &onExit,
                       QHash<QString, MappingColor> &colors, QHash<QString, MidiControl> &controls,
                       QList<ControlMapping> &mappings, ConsoleMapping &header, bool &master, console_id &device,
                       const QString &path, bool fillHeader, QString *error)
{
    QString why;
    // From here on error points to a text in every case, so the branches below can write to it
    // without a test.
    if (!error)
        error = &why;
    if (path.isEmpty()) {
        *error = QStringLiteral("no file is named");
        return false;
    }
    QDomDocument document;
    switch (loadMappingDocument(path, document, "read_mapping_file", error)) {
    case LoadResult::CannotOpen:
        qDebug().noquote() << "Cannot open MIDI mapping file" << path;
        *error = QStringLiteral("the file cannot be opened");
        master = false;
        return false;
    case LoadResult::Refused:
        return false;
    case LoadResult::Loaded:
        break;
    }
    const QDomElement root = document.documentElement();
    // Both sections have to be present, though they may be empty. Checking before anything is read
    // keeps another "midi" document from being taken for an empty mapping.
    if (firstBelow(root, QStringLiteral("midi-device")).isNull() ||
        firstBelow(root, QStringLiteral("midi-map")).isNull()) {
        qDebug().noquote() << "MIDI mapping file" << path << "has no midi-device or no midi-map element; not loaded";
        *error = QStringLiteral("the file has no midi-device or no midi-map element");
        return false;
    }

    // Everything is read into a copy and handed over only once the whole file is read.
    MappingContent content{helpUrl,  picture,  sysex,  onStart, onExit, colors,
                           controls, mappings, header, master,  device};
    readContent(content, root, path, fillHeader);
    helpUrl = content.helpUrl;
    picture = content.picture;
    sysex = content.sysex;
    onStart = content.onStart;
    onExit = content.onExit;
    colors = content.colors;
    controls = content.controls;
    mappings = content.mappings;
    header = content.header;
    master = content.master;
    device = content.device;
    return true;
}

// Loads a file into data and then replaces the entries of the device in the shared tables. On
// failure neither data nor the tables change, since all reading is done on a copy.
bool load_device_mapping(MappingData &data, const QString &path, bool withHeader)
{
    MappingData read = data;
    // Reading appends bindings, so the old ones must go first or they would stand beside the new.
    // Controls and colours are not cleared: those the file does not name stay.
    read.mappings.clear();
    // The key for the tables is the device as the caller gave it. It has to be copied, because
    // data, its device included, is overwritten with what was read before the tables are updated.
    const console_id asked = data.device;
    if (!read_mapping_file(read.helpUrl, read.picture, read.sysex, read.onStart, read.onExit, read.colors,
                           read.controls, read.mappings, read.header, read.master, read.device, path, withHeader))
        return false;
    data = read;
    removeDevice(deviceMappings, asked);
    mappingsForDevice(deviceMappings, asked) = data.mappings;
    // Without a header request the header table keeps its entry, which writeRootAttributes can
    // still find when saving.
    if (withHeader)
        headerForDevice(deviceHeaders, asked) = data.header;
    flagForDevice(deviceMasterFlags, asked) = data.master;
    listForDevice(deviceOnStart, asked) = data.onStart;
    listForDevice(deviceOnExit, asked) = data.onExit;
    textForDevice(deviceHelpUrls, asked) = data.helpUrl;
    entryForDevice(deviceColors, asked) = data.colors;
    return true;
}

bool write_mapping_file(const QString &helpUrl, const QString &picture, const QString &sysex,
                        const QStringList &onStart, const QStringList &onExit,
                        const QHash<QString, MappingColor> &colors, const QHash<QString, MidiControl> &controls,
                        const QList<ControlMapping> &mappings, bool master, console_id device, QString path,
                        const ConsoleMapping *header)
{
    // A header names its own file, which takes precedence over the path argument. With neither,
    // the device's existing file is used, or a new name in the user's folder when it has none.
    if (header)
        path = header->file;
    else if (path.isEmpty())
        path = find_mapping_file(device, true);

    QDomDocument document(QStringLiteral("MidiML"));
    QDomElement root = document.createElement(midiRoot);
    // The root is attached before it is filled; serialise starts from the document's root element
    // and would find nothing otherwise.
    document.appendChild(root);
    writeRootAttributes(root, device, sysex, header);
    root.appendChild(textElement(document, QStringLiteral("picture"), picture));
    QDomElement help = document.createElement(QStringLiteral("help-url"));
    help.setAttribute(QStringLiteral("url"), helpUrl);
    root.appendChild(help);
    root.appendChild(writeSoundcard(document, device));
    write_decks_config(device.decks, document, root);
    root.appendChild(writeColors(document, colors));
    for (const QString &text : onStart)
        root.appendChild(textElement(document, QStringLiteral("onstart"), text));
    for (const QString &text : onExit)
        root.appendChild(textElement(document, QStringLiteral("onexit"), text));
    // Written only when set, since a missing master element is read as false.
    if (master) {
        QDomElement element = document.createElement(QStringLiteral("master"));
        element.setAttribute(QStringLiteral("value"), QStringLiteral("true"));
        root.appendChild(element);
    }
    // The bindings are passed along to decide which controls are written, so a control that no
    // binding uses is gone from the file after saving.
    root.appendChild(writeControls(document, controls, mappings, device.hid));
    root.appendChild(writeBindings(document, mappings));
    return saveFile(path, serialise(document));
}

} // namespace dj::midi
