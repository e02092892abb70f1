#pragma once

// Sample-pack description files ("default.djs"): XML whose root element
// "pack" carries the pack's texts, tempo, key, quantisation, default play
// mode and cover image.

#include "common/engine_types.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace dj {

// Reads the pack attributes of the description file: title, artist, album,
// genre, year, key (-1 when missing), bpm (kept when not a number) and the
// file's canonical path into info; the cover image text as stored, the
// quantisation (-1 when missing) and its on flag, and the default play mode
// (kept when missing). False when the file does not open, does not parse
// (logged) or its root is not "pack".
bool getDJSFromXML(const QString &path, AudioMediaInfo &info, QString &cover, float &quant, bool &quantEnabled,
                   int &defaultType);

// Reads the samplers of the description into samples: one entry per child of
// the root, each sampler's four cells at its index (file names as stored).
// A sampler or cell whose index lies outside is dropped and the others load.
// False when the file does not read or its root is not "pack".
bool getSamplerFromXML(const QString &path, QVector<QVector<PackSample>> &samples);

// Writes a description of the pack to path, replacing an existing file in one
// step: one sampler element per outer entry, one sample element per cell with
// a title. The size in bytes of the document; 0 when info has no title or the
// write failed, and then the file at path is as it was.
int saveDJSToXML(const QString &path, const AudioMediaInfo &info, const QVector<QVector<PackSample>> &samples,
                 const QString &cover, float quant, bool quantEnabled, int defaultType);

// Where a cell's file is: a relative name is taken from the pack's folder.
QString packCellPath(const QString &packFolder, const QString &file);

// The file texts of the cells that name no file inside the pack's folder (an
// absolute path elsewhere, a climb through "..", a link leading out). A
// description pack ("djs") holding one is refused: the library would take
// the pack's texts for that file and write them into it.
QStringList filesOutsidePack(const QString &packFolder, const QVector<QVector<PackSample>> &samples);

namespace dbase {
// A sample colour for a colour text: one of the nine names as it is, another
// text one of them by its characters; empty stays empty.
QString sampleColorName(const QString &name);
// The colour of a cell that takes a file: picked from the track's title and
// artist (the artist only when it differs from the title).
QString sampleColorFromNames(const QString &first, const QString &second);
} // namespace dbase

} // namespace dj
