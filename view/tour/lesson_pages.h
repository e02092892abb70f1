#pragma once

#include <QString>
#include <QUrl>

namespace dj::view {

// Where the lessons panel starts: the lessons service when its address is
// set, otherwise our own page "<folder>/<language>/index.html" (English when
// the language has none). A page that cannot be shown gives a problem text.
struct LessonStart
{
    QUrl url;
    QString problem;
};

LessonStart lessonStartPage(const QString &folder, const QString &language, const QString &serviceAddress);

// What a link of a lesson page does: opens in the panel (a file under the
// lessons folder or a page of the lessons service), goes to the desktop's
// web browser (other http and https addresses) or is refused.
enum class LessonLink { InPanel, Desktop, Refused };

LessonLink lessonLinkKind(const QUrl &url, const QString &folder, const QString &serviceAddress);

// A small page of our own telling what went wrong, for the panel's view.
QString lessonProblemPage(const QString &problem);

} // namespace dj::view
