/*
 * Splits one bipolar knob over two chain effects: a knob move goes to the half on its side and,
 * while the effect is enabled, switches that half on and the other off. The halves do the audio
 * work; channel, sample rate and beat source are passed on to both. In a copy, each half is a
 * clone that follows the template's half by itself, so only the deck bindings have to be brought
 * over here, through configChanged.
 */
#include "audio/zpeffects/caudio_double_effect.h"

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/ui_actions.h"
#include "platform/runtime_assert.h"

#include <QDomDocument>
#include <QStringList>

namespace dj::audio {

namespace {

// Knob values -1..1 against the halves' positions 0..1000.
constexpr float kHalfScale = 1000.0f;

// Six significant digits at most, without trailing zeros: 0.5 stays 0.5 and 0.12345678 becomes
// 0.123457.
QString pointNumber(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

CAudioDoubleEffect::CAudioDoubleEffect(int priorityValue0, int priorityValue1)
    : IAudioEffect(priorityValue0, priorityValue1, -1.0, 1.0),
      m_left(new CAudioEffectZPEffect(priorityValue0, priorityValue1)),
      m_right(new CAudioEffectZPEffect(priorityValue0, priorityValue1))
{
    m_left->setName(tr("Left effect"));
    m_right->setName(tr("Right effect"));
    // The halves move with the double effect when it changes threads.
    m_left->setParent(this);
    m_right->setParent(this);
}

CAudioDoubleEffect::CAudioDoubleEffect(CAudioDoubleEffect &source)
    : IAudioEffect(source.priorityValue(0), source.priorityValue(1), -1.0, 1.0),
      m_isCopy(true),
      m_left(static_cast<CAudioEffectZPEffect *>(source.m_left->Clone())),
      m_right(static_cast<CAudioEffectZPEffect *>(source.m_right->Clone()))
{
    // The template becomes the parent, so deleting it deletes the copy too.
    setParent(&source);
    copyTemplate(source);
    setDeckEffectConfigs(source.getDeckEffectConfigs());
    m_left->setParent(this);
    m_right->setParent(this);
    connect(&source, &IAudioEffect::configChanged, this, &CAudioDoubleEffect::receiveConfigChanged);
}

CAudioDoubleEffect::~CAudioDoubleEffect()
{
    // A deleted QObject leaves its parent's child list, so the base class does not delete the
    // halves a second time.
    delete m_left;
    delete m_right;
}

IAudioEffect *CAudioDoubleEffect::Clone()
{
    return new CAudioDoubleEffect(*this);
}

void CAudioDoubleEffect::SetChannel(HCHANNEL channel)
{
    m_left->SetChannel(channel);
    m_right->SetChannel(channel);
}

// Only knob 0 decides which half starts. With that knob at the centre both halves are left as they
// are, and the flag set at the end lets the next SetParam off the centre switch one on.
bool CAudioDoubleEffect::SetEnabled(bool on)
{
    if (!on) {
        m_left->SetEnabled(false);
        m_right->SetEnabled(false);
    } else if (params().target(0) != 0.0) {
        const bool left = params().target(0) < 0.0;
        m_left->SetEnabled(left);
        m_right->SetEnabled(!left);
    }
    setEnabledFlag(on);
    return false;
}

QString CAudioDoubleEffect::GetParamText(int index)
{
    return index < EffectParams::kCount ? QStringLiteral("Filter param %1").arg(index) : QString();
}

// The left half runs from 0 at -1 up to 1000 at the centre, the right half from 0 at the centre up
// to 1000 at 1: -0.25 sends 750 to the left, 0.25 sends 250 to the right. While disabled, the
// position is still passed on but neither half is switched. At exactly 0 no position is sent.
void CAudioDoubleEffect::SetParam(int index, float value)
{
    params().setTarget(index, value);
    const bool enabled = isEnabled();
    if (value < 0.0f) {
        if (enabled) {
            m_left->SetEnabled(true);
            m_right->SetEnabled(false);
        }
        m_left->SetParam(index, (value + 1.0f) * kHalfScale);
    } else if (value > 0.0f) {
        if (enabled) {
            m_left->SetEnabled(false);
            m_right->SetEnabled(true);
        }
        m_right->SetParam(index, value * kHalfScale);
    } else if (enabled) {
        m_left->SetEnabled(false);
        m_right->SetEnabled(false);
    }
}

bool CAudioDoubleEffect::SampleRateChanged(int rate)
{
    // Both halves are told before the results are joined, so a failure on the left does not keep
    // the new rate from the right.
    const bool left = m_left->SampleRateChanged(rate);
    const bool right = m_right->SampleRateChanged(rate);
    return left && right;
}

QDomElement CAudioDoubleEffect::SaveXml(QDomNode &parent)
{
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(QStringLiteral("double-effect"));
    element.setAttribute(QStringLiteral("name"), getName());
    const DeckEffectConfigList configs = getDeckEffectConfigs();
    for (int i = 0; i < configs.size(); ++i)
        element.setAttribute(QStringLiteral("deck-effect%1").arg(i + 1), deckEffectToString(configs[i]));
    element.appendChild(m_left->SaveXml(element));
    element.appendChild(m_right->SaveXml(element));
    return element;
}

void CAudioDoubleEffect::LoadXml(QDomElement &element, bool createsPanes)
{
    setCreatesPanes(createsPanes);
    setName(element.attribute(QStringLiteral("name")));
    DeckEffectConfigList configs;
    // Numbering starts at 1 and the first missing or empty attribute ends the list, so bindings
    // after a gap are not read.
    for (int n = 1;; ++n) {
        const QString text = element.attribute(QStringLiteral("deck-effect%1").arg(n));
        if (text.isEmpty())
            break;
        configs.append(parseDeckEffect(text));
    }
    setDeckEffectConfigs(configs);
    // The first two "effect" children: the left half, then the right one.
    CAudioEffectZPEffect *halves[] = {m_left, m_right};
    int half = 0;
    for (QDomElement child = element.firstChildElement(QStringLiteral("effect")); !child.isNull() && half < 2;
         child = child.nextSiblingElement(QStringLiteral("effect")))
        halves[half++]->LoadXml(child, createsPanes);
}

void CAudioDoubleEffect::SetBeatSource(IBeatProgressSource *source)
{
    setBeatSourceValue(source);
    m_left->SetBeatSource(source);
    m_right->SetBeatSource(source);
}

bool CAudioDoubleEffect::isHidden() const
{
    return m_left->isHidden() || m_right->isHidden();
}

DeckEffectConfig CAudioDoubleEffect::parseDeckEffect(const QString &text)
{
    DeckEffectConfig config;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    const QStringList head = parts.value(0).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    config.action = common::parseUIAction(head.value(0));
    config.option = head.value(1).toInt();
    // The closing semicolon leaves an empty last part; a part that parsePoint refuses adds no
    // point.
    for (int i = 1; i < parts.size(); ++i) {
        QPointF point;
        if (ZPFilterBase::parsePoint(parts[i].split(QLatin1Char('x'), Qt::KeepEmptyParts), &point))
            config.curve.append(point);
    }
    return config;
}

QString CAudioDoubleEffect::deckEffectToString(const DeckEffectConfig &config)
{
    QString text = common::uiActionKeyword(config.action) + QLatin1Char('|') + QString::number(config.option)
                   + QLatin1Char(';');
    for (const QPointF &point : config.curve)
        text += pointNumber(point.x()) + QLatin1Char('x') + pointNumber(point.y()) + QLatin1Char(';');
    return text;
}

void CAudioDoubleEffect::receiveConfigChanged(IAudioEffect *source)
{
    if (!QUAVEX_ASSERT(source))
        return;
    setDeckEffectConfigs(source->getDeckEffectConfigs());
}

} // namespace dj::audio
