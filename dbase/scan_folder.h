#pragma once

#include <QString>
#include <QtGlobal>

namespace dj::dbase {

// One favourite (scan) folder: a row of tblFolderScan.
struct ScanFolder
{
    qint64 FolderID = 0;
    qint32 Scan = 0; // position in the favourites list
    QString FolderPath;
    QString DisplayName;

    bool operator==(const ScanFolder &other) const
    {
        return FolderID == other.FolderID && Scan == other.Scan && FolderPath == other.FolderPath
               && DisplayName == other.DisplayName;
    }
};

} // namespace dj::dbase
