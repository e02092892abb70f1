#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <array>

namespace dj {

// What an action does with the parameter it addresses.
enum ControlValueKind : qint32 {
    CV_RESET = 0,
    CV_AUTO = 1,
    CV_CUT = 2,
    CV_BOOST = 3,
    CV_INCREMENT = 4,
    CV_DECREMENT = 5,
    CV_SET = 6,
    CV_TEMPORARY = 7,
    CV_STRING = 8,
    CV_RANGE = 9,
};

struct ControlValueKindInfo
{
    ControlValueKind kind;
    const char *token; // nullptr when the kind has no token in value texts
    const char *name;
    const char *description;
};

// One row per kind, in kind order; shared by the value writer, the mapping
// file writer and the value editors.
extern const std::array<ControlValueKindInfo, 10> controlValueKinds;

struct control_value
{
    ControlValueKind kind = CV_AUTO;
    double value = 0;
    qint64 second = 0;
    bool temporary = false;
    bool hasValue = false;
    bool pressed = false;
    bool takeover = false;
    QString text;
    double rangeMin = 0;
    double rangeMax = 0;
    QVariant extra;

    static control_value fromString(const QString &text);
    QString toString() const;
    static control_value auto_value();
    // An automatic value carrying a text, such as a message or a path, and an optional extra.
    static control_value text_value(const QString &text, const QVariant &extra = QVariant());
};

} // namespace dj

Q_DECLARE_METATYPE(dj::control_value)
