#pragma once

#include <QString>

#include <cstdint>

namespace dj::common {

// The text with accented Latin letters (Latin-1 Supplement, Latin Extended-A
// and -B) replaced by their plain ASCII letters, as the track search compares
// them: "Beyoncé" -> "Beyonce", "Ærøskøbing" -> "AEroskobing". All other
// characters, combining marks included, are copied. Safe on any thread.
QString foldDiacritics(const QString &text);

// A label shortened for a narrow display zone: unchanged when it has at most
// maxLength characters, else its characters without the vowels a, e, i, o, u
// (any case), cut at maxLength. A maxLength of 0 or less gives an empty text.
QString dropVowels(const QString &text, int maxLength);

// The canonical form of a track path used wherever a path is stored or
// compared: backslashes become slashes and "//" becomes "/" in one
// left-to-right pass. Locators of the online sources are returned unchanged.
QString normalizePath(const QString &path);

// A locator of an online source ("SOUNDCLOUD://", "TIDAL://", "BEATPORT://",
// "BEATSOURCE://", "QOBUZ~"), compared case-sensitively; no local file.
bool isOnlineLocator(const QString &path);

// "1024 bytes", "1.00KB", "3.52MB", "3.00GB": powers of two, two decimals
// with '.' whatever the locale; a boundary value takes the smaller unit.
QString formatFileSize(std::uint64_t bytes);

// "m:ss" below an hour, "h:mm:ss" from an hour on. Negative durations read as 0.
QString formatSeconds(int seconds);

// Decodes "%3F", "%23", "%22", "%27", "%25" and "%20" (upper case only), each
// over the whole text in this order, so "%2520" ends as a single space.
QString decodeUrlEscapes(const QString &text);

} // namespace dj::common
