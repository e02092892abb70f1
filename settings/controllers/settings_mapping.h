#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QString>

namespace dj {

// The controller mapping page.
class settings_mapping : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_mapping(QWidget *parent = nullptr);

public slots:
    // Copies a controller mapping file (".djm") into the mapping folder,
    // under its own file name; false when it cannot be copied.
    bool importMidiMappingFile(QString path);
};

} // namespace dj
