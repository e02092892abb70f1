/*
 * Decides whether two controller identities mean the same device, and turns an identity into a
 * one-line key text and back. The comparison starts with the strongest evidence and falls back to
 * the next kind when one cannot be used. The key text carries the names, USB ids, identity pattern
 * and HID flag; the other fields do not survive the round trip.
 */
#include "common/console_id.h"

namespace dj {

namespace {

// Patterns of equal length match when they agree wherever neither holds '?'.
bool patternsMatch(const QString &a, const QString &b)
{
    const QChar wildcard = QLatin1Char('?');
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i) && a.at(i) != wildcard && b.at(i) != wildcard)
            return false;
    }
    return true;
}

bool shareName(const QStringList &a, const QStringList &b)
{
    if (a.isEmpty() && b.isEmpty())
        return true;
    for (const QString &name : a) {
        if (b.contains(name))
            return true;
    }
    return false;
}

} // namespace

bool console_id::operator==(const console_id &other) const
{
    // Patterns of different length fall through to the ids instead of counting as a mismatch.
    // Wildcards make equality non-transitive: "1?" equals both "12" and "13", which differ.
    if (!sysex.isEmpty() && sysex.size() == other.sysex.size())
        return patternsMatch(sysex, other.sysex);
    if (vendorId != 0 || productId != 0 || other.vendorId != 0 || other.productId != 0)
        return vendorId == other.vendorId && productId == other.productId && hid == other.hid;
    return hid == other.hid && shareName(names, other.names);
}

QString console_id::toString() const
{
    const QChar separator = QLatin1Char('&');
    return names.join(QLatin1Char('@')) + separator + QString::number(vendorId, 16) + separator
        + QString::number(productId, 16) + separator + sysex + separator
        + (hid ? QLatin1Char('1') : QLatin1Char('0'));
}

bool console_id::fromString(const QString &text, console_id &id)
{
    const QStringList fields = text.split(QLatin1Char('&'));
    if (fields.size() < 4)
        return false;
    bool vendorOk = false;
    bool productOk = false;
    const quint16 vendor = fields.at(1).toUShort(&vendorOk, 16);
    const quint16 product = fields.at(2).toUShort(&productOk, 16);
    if (!vendorOk || !productOk)
        return false;
    // Assigned only after both ids have parsed, so a failed read leaves the caller's object
    // unchanged.
    id = console_id();
    id.names = fields.at(0).split(QLatin1Char('@'), Qt::SkipEmptyParts);
    id.vendorId = vendor;
    id.productId = product;
    id.sysex = fields.at(3);
    bool hidOk = false;
    // A text with only four fields has no flag and reads as not HID.
    id.hid = fields.size() == 5 && fields.at(4).toInt(&hidOk) == 1 && hidOk;
    return true;
}

} // namespace dj
