/*
 * Keeps the list of effect templates: reads it from XML on construction, lets callers add, remove
 * and look up entries, and writes it back on destruction in developer mode. load turns the child
 * elements of the root into templates, logs what they ignored and keeps those that are not hidden.
 * m_effects is the state the methods share and owns its entries, so whatever is still in it at the
 * end is deleted by the destructor. An addition is announced once the entry is in the list, a
 * removal while it is still there.
 */
#include "audio/zpeffects/effect_config.h"

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/message_box_provider.h"
#include "common/xml_document.h"
#include "platform/runtime_assert.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMetaObject>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <mutex>

namespace dj::audio {

namespace {

const QString kEffectsFile = QStringLiteral("fx.xml");

// Shows the parse error the way the engine shows its other errors: at once
// when called on the provider's thread, else queued to it, so that the engine
// never waits on the GUI.
void showLoadError(const QString &message, int line, int column)
{
    const QString text = QStringLiteral("The effects xml contains errors. ") + QStringLiteral("\nError: ") + message
        + QStringLiteral("\nLine: ") + QString::number(line) + QStringLiteral("\nColumn: ")
        + QString::number(column);
    MessageBoxProvider *provider = MessageBoxProvider::instance();
    if (provider->thread() == QThread::currentThread()) {
        provider->show_message_box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, 0);
        return;
    }
    // A queued call copies its arguments, so text may go out of scope here before the box is
    // shown.
    QMetaObject::invokeMethod(provider, "show_message_box", Qt::QueuedConnection,
                              Q_ARG(QMessageBox::Icon, QMessageBox::Warning), Q_ARG(QString, QStringLiteral("Error")),
                              Q_ARG(QString, text), Q_ARG(QMessageBox::StandardButtons, QMessageBox::Ok),
                              Q_ARG(int, 0));
}

// The template an "effect" or "double-effect" element describes, loaded with
// its settings panes; null for any other element.
std::unique_ptr<IAudioEffect> createTemplate(QDomElement &element)
{
    std::unique_ptr<IAudioEffect> effect;
    if (element.tagName() == QLatin1String("effect"))
        effect = std::make_unique<CAudioEffectZPEffect>(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    else if (element.tagName() == QLatin1String("double-effect"))
        effect = std::make_unique<CAudioDoubleEffect>(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    if (effect)
        effect->LoadXml(element, true);
    return effect;
}

// Logs the attributes of an effect element that the effect ignores: a level
// other than 0 or 1, and flags or times that are not unsigned numbers.
void logIgnoredAttributes(const QDomElement &element)
{
    static const char *const kUnsigned[] = {"priority", "always", "hidden", "on-transition-time",
                                            "off-transition-time"};
    const QString name = element.attribute(QStringLiteral("name"));
    if (name.isEmpty())
        qWarning().noquote() << "the effects xml: a nameless" << element.tagName();
    for (const char *attribute : kUnsigned) {
        const QString key = QLatin1String(attribute);
        if (!element.hasAttribute(key))
            continue;
        bool ok = false;
        const uint value = element.attribute(key).toUInt(&ok);
        // Priority has the tighter rule: "2" parses but is logged, being above 1, while the other
        // keys accept it. "yes" or "-1" fails toUInt and is logged for any key.
        if (ok && (key != QLatin1String("priority") || value <= 1))
            continue;
        qWarning().noquote() << "the effects xml: effect" << name << "ignores" << key << "=" << element.attribute(key);
    }
}

// Logs the filters of a chain element that its effect left out (names that
// are not filters).
void logLeftOutFilters(const QDomElement &element, const CAudioEffectZPEffect *effect)
{
    // Counts child elements of any name against the filters made: five written and three made logs
    // 2 of 5. XML comments and text are not elements and do not count.
    int written = 0;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        ++written;
    const int made = effect->getFilters().size();
    if (made < written)
        qWarning().noquote() << "the effects xml: effect" << element.attribute(QStringLiteral("name")) << "left out"
                             << written - made << "of its" << written << "filters";
}

// What the effect ignored of its element, in the log.
void logIgnoredContent(const QDomElement &element, IAudioEffect *effect)
{
    logIgnoredAttributes(element);
    if (auto *chain = qobject_cast<CAudioEffectZPEffect *>(effect)) {
        logLeftOutFilters(element, chain);
        return;
    }
    auto *twin = qobject_cast<CAudioDoubleEffect *>(effect);
    if (!QUAVEX_ASSERT(twin))
        return;
    QDomElement half = element.firstChildElement(QStringLiteral("effect"));
    // Pairs the halves by order: the first "effect" child belongs to the left side, the second to
    // the right. With a single child the loop ends before the right side.
    for (CAudioEffectZPEffect *side : {twin->leftEffect(), twin->rightEffect()}) {
        if (half.isNull())
            return;
        logIgnoredAttributes(half);
        logLeftOutFilters(half, side);
        half = half.nextSiblingElement(QStringLiteral("effect"));
    }
}

// A double effect is hidden when either half is.
bool isHidden(IAudioEffect *effect)
{
    if (auto *chain = qobject_cast<CAudioEffectZPEffect *>(effect))
        return chain->isHidden();
    if (auto *twin = qobject_cast<CAudioDoubleEffect *>(effect))
        return twin->isHidden();
    return false;
}

} // namespace

EffectConfig::EffectConfig()
{
    registerMetaTypes();
    load();
}

EffectConfig::~EffectConfig()
{
    // Saving must come before qDeleteAll, because save calls SaveXml on the effects.
    if (app_settings::instance().developerMode.load())
        save();
    qDeleteAll(m_effects);
}

void EffectConfig::registerMetaTypes()
{
    // Registration is process-wide, so once is enough however many configs are made. The list goes
    // in under two names because Qt looks types up by spelling, and a signature may or may not
    // carry the namespace.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<DeckEffectConfig>("dj::DeckEffectConfig");
        qRegisterMetaType<DeckEffectConfigList>("DeckEffectConfigList");
        qRegisterMetaType<DeckEffectConfigList>("dj::DeckEffectConfigList");
    });
}

QString EffectConfig::configFilePath(const QString &fileName)
{
    // The user's copy counts just in load-from-file mode and if it exists; otherwise fx.xml
    // resolves to the resource :/config/fx.xml.
    if (common::isLoadConfigFromFileMode()) {
        const QString user = QDir(common::getAppDataPath()).filePath(fileName);
        if (QFile::exists(user))
            return user;
    }
    return QStringLiteral(":/config/") + fileName;
}

void EffectConfig::load()
{
    m_path = configFilePath(kEffectsFile);
    QFile file(m_path);
    // Without a file the list stays empty and no error is shown.
    if (!file.exists())
        return;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // If open fails, setXmlContent is not called, so the message is empty and line and column are
    // 0.
    if (!file.open(QIODevice::ReadOnly) || !common::setXmlContent(document, &file, &message, &line, &column)) {
        qWarning().noquote() << "the effects xml" << m_path << "could not be read:" << message << "line" << line
                             << "column" << column;
        showLoadError(message, line, column);
        return;
    }
    const QDomElement root = document.firstChildElement(QStringLiteral("effects"));
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        QDomElement element = node.toElement();
        // XML comments and other nodes that are not elements turn into a null element here.
        if (element.isNull())
            continue;
        std::unique_ptr<IAudioEffect> effect = createTemplate(element);
        if (!effect) {
            qWarning().noquote() << "the effects xml: skipped the unknown element" << element.tagName();
            continue;
        }
        // Comes before the hidden test so that hidden effects are reported too; the unique_ptr
        // then deletes those on continue.
        logIgnoredContent(element, effect.get());
        if (isHidden(effect.get()))
            continue;
        // release() hands the effect over to m_effects; the signal follows so that receivers
        // already find it in the list.
        m_effects.append(effect.release());
        emit customEffectListElementAdded(m_effects.last());
    }
}

void EffectConfig::save() const
{
    QDomDocument document;
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("effects"));
    document.appendChild(root);
    // load appends in document order, so writing in list order keeps the sequence.
    for (IAudioEffect *effect : m_effects)
        root.appendChild(effect->SaveXml(root));

    QFile file(QDir(common::getAppDataPath()).filePath(kEffectsFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    document.save(stream, 2);
}

// Takes ownership of the effect. Duplicates are not filtered out, so the same pointer must not be
// added twice, or the destructor would delete it twice.
void EffectConfig::addCustomEffect(IAudioEffect *effect)
{
    if (!QUAVEX_ASSERT(effect))
        return;
    m_effects.append(effect);
    emit customEffectListElementAdded(effect);
}

// A pointer that is not in the list gives false and no signal. A removed effect is not deleted
// here, and the destructor no longer reaches it.
bool EffectConfig::removeCustomEffect(IAudioEffect *effect)
{
    if (!m_effects.contains(effect))
        return false;
    // The decks drop their copies first, while the template still works.
    emit customEffectListElementAboutToBeRemoved(effect);
    m_effects.removeOne(effect);
    return true;
}

// An index outside the list gives null, which includes the -1 of indexOfEffect, so the two can be
// chained for an unknown name.
IAudioEffect *EffectConfig::getEffect(int index) const
{
    return index >= 0 && index < m_effects.size() ? m_effects.at(index) : nullptr;
}

// The comparison is exact, case included; with two effects of one name the lower index wins.
int EffectConfig::indexOfEffect(const QString &name) const
{
    for (int index = 0; index < m_effects.size(); ++index) {
        if (m_effects.at(index)->getName() == name)
            return index;
    }
    return -1;
}

// Leaves out the first double effect in the list, whatever its name: with A, B and C it returns B
// and C, with A alone an empty list. Other effects in between do not count.
QStringList EffectConfig::getDoubleEffectNames() const
{
    QStringList names;
    bool first = true;
    for (IAudioEffect *effect : m_effects) {
        if (!qobject_cast<CAudioDoubleEffect *>(effect))
            continue;
        if (!first)
            names.append(effect->getName());
        first = false;
    }
    return names;
}

} // namespace dj::audio
