#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/skin_harness.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/painted_waveform_widget.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/vulkan_instance.h"
#include "view/window/dj_main_window.h"

#include <QFile>
#include <QVulkanInstance>

#include <gtest/gtest.h>

namespace dj::view {
namespace {

// Lets the Vulkan loader find no driver at all (it reads the variable when an
// instance is made).
struct NoVulkanDriver
{
    NoVulkanDriver() { qputenv("VK_ICD_FILENAMES", "/nonexistent/no_icd.json"); }
    ~NoVulkanDriver() { qunsetenv("VK_ICD_FILENAMES"); }
};

TEST(VulkanShaders, EveryShaderIsBuiltIntoSpirV)
{
    for (const char *name : {"defaultvert", "waveform", "cuevert", "cuefrag"}) {
        QFile file(QStringLiteral(":/shaders/res/shaders/%1.spv").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray code = file.readAll();
        ASSERT_GE(code.size(), 20) << name;
        EXPECT_EQ(code.size() % 4, 0) << name;
        quint32 magic = 0;
        memcpy(&magic, code.constData(), sizeof magic);
        EXPECT_EQ(magic, 0x07230203u) << name;
    }
}

TEST(VulkanInstance, IsMadeWhereADeviceCanBeCreated)
{
    // Mesa's lavapipe draws on the processor: present wherever the tests run.
    QString reason;
    std::unique_ptr<QVulkanInstance> instance = createVulkanInstance(&reason);
    ASSERT_TRUE(instance) << qPrintable(reason);
    EXPECT_TRUE(instance->isValid());
    EXPECT_TRUE(reason.isEmpty());
}

TEST(VulkanInstance, WithoutADriverThereIsNoneAndTheReasonIsGiven)
{
    NoVulkanDriver noDriver;
    QString reason;
    EXPECT_FALSE(createVulkanInstance(&reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(VulkanInstance, WithoutADriverTheMainWindowDrawsWithOpenGLAndSaysSoOnce)
{
    NoVulkanDriver noDriver;
    test::TempHome home;
    test::LibraryShutdown library;
    test::FakeEngine engine;
    bool vulkan = true;
    test::LogCapture log;
    {
        DJMainWindow window(&vulkan);
        for (int deck = 1; deck <= 4; ++deck) {
            rhythm_view *view = window.waveform_view(deck);
            ASSERT_TRUE(view) << deck;
            // The OpenGL path: drawn on the processor until OpenGL takes over.
            QWidget *renderer = view->renderer();
            EXPECT_TRUE(qobject_cast<PaintedWaveformWidget *>(renderer) || qobject_cast<GLWaveformWidget *>(renderer))
                << deck;
        }
    }
    EXPECT_FALSE(vulkan);
    // One line about Vulkan, ours: nothing from Qt or the loader besides.
    const QStringList said = log.lines().filter(QStringLiteral("Vulkan"));
    ASSERT_EQ(said.size(), 1) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("Vulkan waveforms are off (")));
    EXPECT_TRUE(said.front().endsWith(QStringLiteral("); the waveforms draw with OpenGL")));

    // A later main window of the same run does not try again.
    log.clear();
    DJMainWindow later(&vulkan);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Vulkan")).isEmpty());
}

} // namespace
} // namespace dj::view
