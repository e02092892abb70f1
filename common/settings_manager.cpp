/*
 * Keeps the settings as one DOM tree read from config.xml and runs the settings window with its
 * pages. Key reads and writes work on the tree under m_mutex, and it goes back to disk only in
 * save_now or save_and_close. Each category is a child of the config root, with its values, maps
 * and deck layouts as elements below it. Window and page calls take no lock: they belong to the
 * GUI thread and go through QPointers, since a Qt parent may delete those widgets first.
 * save_and_close has to come last, because a later instance() call would create a new store.
 */
#include "common/settings_manager.h"

#include "common/app_folders.h"
#include "common/decks_config.h"
#include "common/message_box_provider.h"
#include "common/settings_panel.h"
#include "common/settings_window_base.h"
#include "common/style_sheet.h"
#include "common/whole_file.h"
#include "common/xml_document.h"
#include "platform/runtime_assert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedLayout>
#include <QWidget>

namespace dj {

namespace {

// Indexed by the category value, so the order has to match SettingsCategory_enum. Each entry
// serves twice: untranslated as the element name in config.xml, translated as the tab title in
// show_settings. Renaming one would leave settings stored under the old name unread.
const char *const categoryNames[settingsCategoryCount] = {
    QT_TRANSLATE_NOOP("settings_manager", "audio"),   QT_TRANSLATE_NOOP("settings_manager", "connect"),
    QT_TRANSLATE_NOOP("settings_manager", "effects"), QT_TRANSLATE_NOOP("settings_manager", "skin"),
    QT_TRANSLATE_NOOP("settings_manager", "midi"),    QT_TRANSLATE_NOOP("settings_manager", "mapping"),
    QT_TRANSLATE_NOOP("settings_manager", "keyboard"), QT_TRANSLATE_NOOP("settings_manager", "db"),
    QT_TRANSLATE_NOOP("settings_manager", "record"),  QT_TRANSLATE_NOOP("settings_manager", "editor"),
    QT_TRANSLATE_NOOP("settings_manager", "general"), QT_TRANSLATE_NOOP("settings_manager", "deck"),
    QT_TRANSLATE_NOOP("settings_manager", "mixer"),   QT_TRANSLATE_NOOP("settings_manager", "browser"),
    QT_TRANSLATE_NOOP("settings_manager", "about"),
};

constexpr int restartCode = 221133;
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isValidCategory(SettingsCategory_enum category)
{
    return category >= 0 && category < settingsCategoryCount;
}

QString configPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/config.xml");
}

// Element and attribute names must stay well-formed XML, or the next start
// could not read the file back.
bool isXmlName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QChar first = name.at(0);
    if (!first.isLetter() && first != QLatin1Char('_'))
        return false;
    // For example, deck-1 passes, while 1deck fails on its first character above and Ctrl+A fails
    // here on the plus sign.
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// Drops the characters XML 1.0 cannot carry (control characters, unpaired
// surrogates, U+FFFE and U+FFFF).
QString xmlText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is copied whole, and ++i steps over its second half. Any
        // surrogate that reaches the test below is therefore unpaired and gets dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.append(c).append(text.at(++i));
            continue;
        }
        const ushort u = c.unicode();
        const bool allowed = (u >= 0x20 || u == 0x9 || u == 0xA || u == 0xD) && !c.isSurrogate() && u != 0xFFFE
                             && u != 0xFFFF;
        if (allowed)
            result.append(c);
    }
    return result;
}

// Texts enter and leave the document as copies with a buffer of their own, so
// that no string buffer is shared between the document and another thread.
QString detached(const QString &text)
{
    return QString(text.constData(), text.size());
}

// Set on the GUI thread at start-up, read there when a store is made.
settings_manager::window_factory &windowFactory()
{
    static settings_manager::window_factory factory;
    return factory;
}

void removeChildElements(QDomElement &parent, const QString &tag)
{
    QDomElement child = parent.firstChildElement(tag);
    while (!child.isNull()) {
        // Fetched before the removal, since a removed node has no siblings left to continue from.
        const QDomElement next = child.nextSiblingElement(tag);
        parent.removeChild(child);
        child = next;
    }
}

} // namespace

std::atomic<settings_manager *> settings_manager::s_instance{nullptr};

settings_manager *settings_manager::instance()
{
    static std::mutex creation;
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees the pointer also sees the finished store.
    settings_manager *store = s_instance.load(std::memory_order_acquire);
    if (store)
        return store;
    settings_manager *created = nullptr;
    {
        std::lock_guard<std::mutex> lock(creation);
        // Checked again under the lock, as another thread may have made the store since the first
        // load.
        store = s_instance.load(std::memory_order_acquire);
        if (!store) {
            // The constructor runs the window factory while the creation mutex is held and
            // s_instance is still null, so the factory must not call instance(): it would lock the
            // same mutex twice.
            store = created = new settings_manager;
            s_instance.store(store, std::memory_order_release);
        }
    }
    // Shown once the store is in place: the box's event loop may well ask
    // for it again.
    if (created && !created->m_configError.isEmpty())
        MessageBoxProvider::instance()->show_message_box(QMessageBox::Warning, QStringLiteral("Error"),
                                                         created->m_configError, QMessageBox::Ok, 0);
    return store;
}

void settings_manager::set_window_factory(window_factory factory)
{
    windowFactory() = std::move(factory);
    settings_manager *store = s_instance.load(std::memory_order_acquire);
    if (store && !store->m_window)
        store->createWindow();
}

settings_manager::settings_manager()
    : m_dataFolder(common::getAppDataPath())
{
    createWindow();
    // Needs no lock: other threads cannot reach the store until instance() publishes it.
    readConfig();
}

void settings_manager::createWindow()
{
    // Without a factory m_window stays null, which is why the window operations below test it
    // first.
    if (!windowFactory())
        return;
    m_window = windowFactory()();
    if (!QUAVEX_ASSERT(m_window))
        return;
    // A minimum of one pixel lets fitToParent shrink the window to a small parent.
    m_window->setMinimumSize(1, 1);
    connect(m_window.data(), &settings_window_base::hidden, this, &settings_manager::settings_window_closed);
}

settings_manager::~settings_manager()
{
    // Finds only empty slots when save_and_close has already run it.
    deletePages();
    delete m_window.data();
}

void settings_manager::save_and_close()
{
    settings_manager *store = s_instance.load(std::memory_order_acquire);
    if (!store)
        return;
    {
        std::lock_guard<std::mutex> lock(store->m_mutex);
        // In store demonstration mode the folder goes anyway.
        if (store->m_storeMode.load())
            store->removeStoreFolder();
        else if (!store->m_resetFlag)
            store->writeConfig();
    }
    // Pages may still read keys while they go, so the mutex is not held.
    store->deletePages();
    // Cleared only after the pages are gone: a page that calls instance() while being deleted
    // still finds this store instead of creating a second one. Whatever a page sets at that point
    // is not saved, as the file has already been written.
    s_instance.store(nullptr, std::memory_order_release);
    delete store;
}

void settings_manager::save_now()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_storeMode.load() && !m_resetFlag)
        writeConfig();
}

QString settings_manager::category_name(SettingsCategory_enum category)
{
    return isValidCategory(category) ? QString::fromLatin1(categoryNames[category]) : QString();
}

void settings_manager::readConfig()
{
    const QString path = configPath(m_dataFolder);
    QFile file(path);
    m_noConfigFile = !file.exists();
    if (!m_noConfigFile) {
        bool parsed = false;
        QString message;
        int line = 0;
        int column = 0;
        if (file.open(QIODevice::ReadOnly))
            parsed = common::setXmlContent(m_document, &file, &message, &line, &column);
        else
            message = file.errorString();
        // Closed before keepBrokenFile, which may rename the file; some platforms refuse that
        // while it is open.
        file.close();
        // Another root, even a partly read one, would leave two roots once
        // "config" is added.
        const QDomElement root = m_document.documentElement();
        if (!root.isNull() && root.tagName() != QLatin1String("config")) {
            if (parsed) {
                parsed = false;
                message = QStringLiteral("the root element is not config");
                line = column = 0;
            }
            m_document = QDomDocument();
        }
        if (!parsed) {
            // Without a copy set aside, m_keepFile blocks writeConfig for the whole life of this
            // store.
            m_keepFile = !keepBrokenFile();
            m_configError = QStringLiteral("The config xml contains errors. ") + QStringLiteral("\nError: ")
                            + message + QStringLiteral("\nLine: ") + QString::number(line)
                            + QStringLiteral("\nColumn: ") + QString::number(column);
        }
    }
    // From here on m_root is not null, so the other methods use it unchecked. A missing file or a
    // dropped tree starts with an empty config element.
    m_root = m_document.firstChildElement(QStringLiteral("config"));
    if (m_root.isNull()) {
        m_root = m_document.createElement(QStringLiteral("config"));
        m_document.appendChild(m_root);
    }
}

bool settings_manager::keepBrokenFile()
{
    const QString path = configPath(m_dataFolder);
    const QString backup = path + QStringLiteral(".bak");
    // QFile::copy refuses to overwrite, so the previous backup has to go first; only one is kept.
    if (QFileInfo(backup).isFile())
        QFile::remove(backup);
    // Copying leaves the original in place and renaming is the fallback. Either way the broken
    // contents survive the next save.
    if (QFile::copy(path, backup) || QFile::rename(path, backup)) {
        QFile::setPermissions(backup, ownerOnly);
        return true;
    }
    qWarning("Could not keep the unreadable %s as %s: it will not be overwritten", qPrintable(path),
             qPrintable(backup));
    return false;
}

// Callers hold m_mutex, since the tree must not change while it is turned into text. A failure is
// only logged; the tree keeps its values, so a later save can still succeed.
void settings_manager::writeConfig()
{
    const QString path = configPath(m_dataFolder);
    if (m_keepFile) {
        qWarning("Settings not saved: %s could not be set aside", qPrintable(path));
        return;
    }
    // The new file replaces the old one only once complete, and is never
    // readable by others: it holds service tokens.
    QString error;
    if (!common::writeWholeFile(path, m_document.toByteArray(2), ownerOnly, &error))
        qWarning("Could not save the settings to %s: %s", qPrintable(path), qPrintable(error));
}

// Callers hold m_mutex and pass a valid category: an invalid one gives an empty name, which QDom
// takes as a match for the first child element whatever its name. Without create, a missing
// category gives a null element, and looking up a child of that gives null again.
QDomElement settings_manager::categoryElement(SettingsCategory_enum category, bool create)
{
    const QString name = category_name(category);
    QDomElement element = m_root.firstChildElement(name);
    if (element.isNull() && create) {
        element = m_document.createElement(name);
        m_root.appendChild(element);
    }
    return element;
}

QString settings_manager::get_value(SettingsCategory_enum category, const QString &key)
{
    if (!isValidCategory(category))
        return QString();
    std::lock_guard<std::mutex> lock(m_mutex);
    const QDomElement parent = categoryElement(category, false);
    if (parent.isNull())
        return QString();
    const QDomElement element = parent.firstChildElement(key);
    // A child element wins over an attribute of the category with the same name: with an attribute
    // rate of 1 and a child rate holding 2, the result is 2. An absent key and a stored empty text
    // both read as an empty string.
    return detached(element.isNull() ? parent.attribute(key) : element.text());
}

void settings_manager::set_value(SettingsCategory_enum category, const QString &key, const QString &value)
{
    if (!isValidCategory(category))
        return;
    if (!isXmlName(key)) {
        qWarning("Settings key \"%s\" is not a valid element name; not stored", qPrintable(key));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    QDomElement parent = categoryElement(category, true);
    // Values and maps share the child names of a category, so storing a value also removes a map
    // kept under the same key. Removing every match leaves exactly one element for the key.
    removeChildElements(parent, key);
    QDomElement element = m_document.createElement(detached(key));
    element.appendChild(m_document.createTextNode(xmlText(value)));
    parent.appendChild(element);
}

QMap<QString, QString> settings_manager::get_value_map(SettingsCategory_enum category, const QString &key,
                                                       bool itemMode, const QString &itemTag,
                                                       const QString &valueAttribute)
{
    QMap<QString, QString> map;
    if (!isValidCategory(category))
        return map;
    std::lock_guard<std::mutex> lock(m_mutex);
    const QDomElement element = categoryElement(category, false).firstChildElement(key);
    if (element.isNull())
        return map;
    if (itemMode) {
        for (QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            // Children with other tags are skipped. When two items have the same text, the later
            // one replaces the earlier one in the map.
            if (item.tagName().compare(itemTag, Qt::CaseInsensitive) == 0)
                map.insert(detached(item.text()), detached(item.attribute(valueAttribute)));
        }
    } else {
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            map.insert(detached(attribute.name()), detached(attribute.value()));
        }
    }
    return map;
}

void settings_manager::set_value_map(SettingsCategory_enum category, const QString &key,
                                     const QMap<QString, QString> &map, bool itemMode, const QString &itemTag,
                                     const QString &valueAttribute)
{
    if (!isValidCategory(category))
        return;
    // Checked before anything is removed, so a refused call leaves the stored map as it was.
    if (!isXmlName(key) || (itemMode && (!isXmlName(itemTag) || !isXmlName(valueAttribute)))) {
        qWarning("Settings map \"%s\" has names that are not valid in XML; not stored", qPrintable(key));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    QDomElement parent = categoryElement(category, true);
    removeChildElements(parent, key);
    QDomElement element = m_document.createElement(detached(key));
    // An empty map still stores an empty element, which replaces the old entries. Item mode keeps
    // the key as text and so accepts keys that cannot be attribute names: Ctrl+A is stored there,
    // but in attribute mode it is skipped with a warning while the remaining entries are written.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (itemMode) {
            QDomElement item = m_document.createElement(detached(itemTag));
            item.setAttribute(detached(valueAttribute), xmlText(it.value()));
            item.appendChild(m_document.createTextNode(xmlText(it.key())));
            element.appendChild(item);
        } else if (isXmlName(it.key())) {
            element.setAttribute(detached(it.key()), xmlText(it.value()));
        } else {
            qWarning("Settings map \"%s\": entry \"%s\" is not a valid attribute name; not stored", qPrintable(key),
                     qPrintable(it.key()));
        }
    }
    parent.appendChild(element);
}

bool settings_manager::get_decks_config(decks_config &config, const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QDomElement skin = categoryElement(SETTINGS_SKIN, false);
    const QString tag = QStringLiteral("decks");
    for (QDomElement decks = skin.firstChildElement(tag); !decks.isNull(); decks = decks.nextSiblingElement(tag)) {
        const QString stored = decks.attribute(QStringLiteral("name"));
        if (stored == name) {
            // Works on a copy of the caller's config: fields that read_decks_config leaves alone
            // keep the caller's values, and config itself changes only on a match.
            decks_config read = config;
            read_decks_config(read, decks);
            read.name = detached(stored);
            for (deck_slot &slot : read.deck)
                slot.load = detached(slot.load);
            config = read;
            return true;
        }
    }
    return false;
}

void settings_manager::store_decks_config(const decks_config &config, const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QDomElement skin = categoryElement(SETTINGS_SKIN, true);
    const QString tag = QStringLiteral("decks");
    QDomElement decks = skin.firstChildElement(tag);
    // Every layout of that name goes, not just the first. get_decks_config returns the first
    // match, so an old one left ahead of the new one would hide it.
    while (!decks.isNull()) {
        const QDomElement next = decks.nextSiblingElement(tag);
        if (decks.attribute(QStringLiteral("name")) == name)
            skin.removeChild(decks);
        decks = next;
    }
    // Stored under the name it is looked up by.
    decks_config stored = config;
    stored.name = xmlText(name);
    // Cleaned in the copy, because characters XML forbids could make the saved file unreadable at
    // the next start.
    for (deck_slot &slot : stored.deck)
        slot.load = xmlText(slot.load);
    write_decks_config(stored, m_document, skin);
}

settings_panel *settings_manager::get_panel(SettingsCategory_enum category) const
{
    return isValidCategory(category) ? m_panels[size_t(category)].data() : nullptr;
}

void settings_manager::set_panel(SettingsCategory_enum category, settings_panel *page)
{
    if (!isValidCategory(category))
        return;
    QPointer<settings_panel> &slot = m_panels[size_t(category)];
    // Installing the same page again must stop here, or the code below would delete the very page
    // it is meant to keep.
    if (slot == page)
        return;
    // The tab is removed while the page still exists. A null page just empties the slot.
    if (settings_panel *old = slot.data()) {
        if (m_window)
            m_window->removePanelTab(old);
        delete old;
    }
    slot = page;
}

void settings_manager::deletePages()
{
    // The window lets go of its tabs before the pages are deleted. A page that a Qt parent has
    // already deleted reads as null, so none is deleted twice.
    if (m_window)
        m_window->clearTabs();
    for (QPointer<settings_panel> &page : m_panels) {
        delete page.data();
        page = nullptr;
    }
}

void settings_manager::fitToParent()
{
    // The position is relative to the parent, so the embedded window covers it exactly. Without a
    // parent the size is left alone.
    if (m_parent && m_window)
        m_window->setGeometry(0, 0, m_parent->width(), m_parent->height());
}

void settings_manager::show_settings(bool rebuild)
{
    emit hideBar();
    if (!m_window)
        return;
    const QString blackStyle = QStringLiteral("background-color: black; color: white");
    if (rebuild) {
        m_window->clearTabs();
        // Pages are added in numeric category order and empty slots are skipped, so a page's place
        // can differ from its category: with pages only for 0 and 3, category 3 is added second.
        for (int category = 0; category < settingsCategoryCount; ++category) {
            if (settings_panel *page = m_panels[size_t(category)].data())
                m_window->addPanelTab(QCoreApplication::translate("settings_manager", categoryNames[category]), page);
        }
        fitToParent();
        m_window->show_window(true);
        m_window->updateTabStyle();
        common::setStyleSheetIfChanged(m_window, blackStyle);
        m_window->activateWindow();
        m_window->raise();
        m_window->update();
    } else {
        m_window->updateTabStyle();
        common::setStyleSheetIfChanged(m_window, blackStyle);
        fitToParent();
        m_window->show();
    }
    // Index 1 is the settings window only if the layout held exactly one widget when
    // embed_in_layout added it.
    if (m_layout)
        m_layout->setCurrentIndex(1);
}

void settings_manager::close_settings(bool save)
{
    // The layout is not switched back here; settings_window_closed does that once the window emits
    // hidden.
    if (m_window)
        m_window->hide_window(save);
}

void settings_manager::hide_settings()
{
    if (!m_window)
        return;
    m_window->hide();
    if (m_layout)
        m_layout->setCurrentIndex(0);
}

void settings_manager::retranslate()
{
    if (m_window)
        m_window->retranslate();
}

void settings_manager::embed_in_layout(QWidget *parent, QStackedLayout *layout)
{
    if (!m_window)
        return;
    if (!parent) {
        m_window->setParent(nullptr);
        return;
    }
    m_parent = parent;
    // A QStackedLayout takes over the parenting of the widgets added to it, so setParent is called
    // only without one.
    if (layout)
        layout->addWidget(m_window.data());
    else
        m_window->setParent(parent);
    m_window->hide();
    if (layout)
        layout->setCurrentIndex(0);
    m_layout = layout;
}

void settings_manager::set_window_parent(QWidget *expectedParent, QWidget *newParent)
{
    // A caller whose expectedParent is no longer the current parent changes nothing, so an earlier
    // owner cannot pull the window away from a later one. With no parent recorded, or one already
    // deleted, any caller gets through.
    if (m_parent && m_parent != expectedParent)
        return;
    m_parent = newParent;
    // Qt hides a widget when its parent changes, so the window has to be shown again afterwards.
    if (m_window)
        m_window->setParent(newParent);
}

settings_window_base *settings_manager::window() const
{
    return m_window.data();
}

void settings_manager::set_reset_flag()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Blocks save_now as well as the save at exit, and nothing in this class sets it back.
    m_resetFlag = true;
}

void settings_manager::set_store_mode(bool on)
{
    // Set before the folder is deleted, so that a save_now made afterwards does not write
    // config.xml into it again.
    m_storeMode.store(on);
    if (!on)
        return;
    emit send_clearCache();
    removeStoreFolder();
}

void settings_manager::removeStoreFolder()
{
    if (!common::isStoreDataFolder(m_dataFolder)) {
        qWarning("Store mode without a data folder of its own: %s is kept", qPrintable(m_dataFolder));
        return;
    }
    if (!removeFolderRecursively(m_dataFolder))
        qWarning("Could not delete the data folder %s", qPrintable(m_dataFolder));
}

void settings_manager::request_restart()
{
    // A restart is sent as a close action whose value is restartCode; acting on it is left to the
    // receivers of do_action.
    control_value value;
    value.kind = CV_AUTO;
    value.value = restartCode;
    emit do_action(UI_CLOSE, 0, value);
}

bool settings_manager::removeFolderRecursively(const QString &path)
{
    const QFileInfo root(path);
    // Tested before exists(), which follows links: a link whose target is gone would otherwise
    // count as missing and be left behind.
    if (root.isSymLink())
        return QFile::remove(path);
    if (!root.exists())
        return true;
    QDir dir(path);
    // Hidden and System add entries a plain listing leaves out, such as dot files and broken
    // links. One left behind would make the final rmdir fail, as it removes only empty folders.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                        | QDir::NoDotAndDotDot,
                                                    QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        // Only real folders are entered. For a folder holding sub/x and y, x goes first, then sub,
        // then y and last the folder itself.
        const bool removed = entry.isDir() && !entry.isSymLink() ? removeFolderRecursively(entry.filePath())
                                                                 : QFile::remove(entry.filePath());
        if (!removed)
            return false;
    }
    return dir.rmdir(path);
}

void settings_manager::settings_window_closed()
{
    // Switched back before settings_closed is emitted, so directly connected receivers already
    // find the first page current.
    if (m_layout)
        m_layout->setCurrentIndex(0);
    emit settings_closed();
}

void settings_manager::received_audio_property_changed(AUDIOEnum code, int channel, QVariant value)
{
    for (const QPointer<settings_panel> &page : m_panels) {
        if (page)
            page->audio_property_changed(code, channel, value);
    }
}

} // namespace dj
