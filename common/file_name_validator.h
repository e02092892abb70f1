#pragma once

#include <QValidator>

namespace dj {

// For line edits that take a file name (sample packs, exports, playlists):
// only ASCII letters, digits, ".", "_", "-" and spaces are kept (anything
// else is dropped as it is typed), a name is cut to its first 128
// characters, and a name may start with a space only while the cursor stands
// at its start.
class QFNameValidator : public QValidator
{
public:
    explicit QFNameValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

} // namespace dj
