#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;

namespace Ui {
class SelectEffectParamText;
}

// Chooses the filter parameter whose value text shows under an effect's
// first pot, or no text. Each option carries its id, "filter;parameter"
// (both 0-based), as the property "paramID"; "-1;-1" is no text.
class SelectEffectParamText : public QDialog
{
    Q_OBJECT
public:
    static constexpr char kNoText[] = "-1;-1";

    explicit SelectEffectParamText(QWidget *parent = nullptr);
    ~SelectEffectParamText() override;

    // With a filter name, the option reads: Text: "value" from filter <filter> and parameter <param>.
    void addTextOption(const QString &valueText, const QString &filterName, const QString &paramName,
                       const QString &id, bool checked);
    QString selectedParamId() const;

private:
    Ui::SelectEffectParamText *m_form;
    QButtonGroup *m_group;
};
