#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <initializer_list>

namespace dj::test {

// Takes the desktop's links of the given schemes while it lives: what the
// program opens is recorded instead of reaching a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(std::initializer_list<const char *> schemes);
    ~UrlCatcher() override;

    QStringList opened;

public slots:
    void open(const QUrl &url);

private:
    QStringList m_schemes;
};

} // namespace dj::test
