// The draw worker on the simulated machine: the virtual monitor's frames,
// scaled by the shader's CPU form, arrive in the mirror window.
#include <gtest/gtest.h>

#include <thread>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/gpu_renderer.h"
#include "sim/core/sim_core.h"
#include "sim/frames/sim_desktop.h"
#include "sim/frames/sim_frames.h"
#include "sim/machine/machine.h"

namespace orvo::gpu_renderer::gpu_renderer_sim_test {
namespace {

namespace sf = orvo::sim::frames;
using namespace std::chrono_literals;

// Accepts the first frame every time, so a run using it ends through the stop flag or an error.
struct CountingReporter final : FrameReporter {
    std::atomic<int> firsts{0};
    std::atomic<int> rates{0};
    bool first_frame_presented() override {
        ++firsts;
        return true;
    }
    void frame_rate(std::uint32_t) override { ++rates; }
};

struct SimDrawFixture : ::testing::Test {
    sf::WindowHandle window = 0;
    void SetUp() override {
        // The simulated machine is shared by the whole process, so it is reset before and after
        // each test.
        sim::machine().reset();
        sf::desktop().register_class(u"SimDrawTest", nullptr);
        std::uint32_t error = 0;
        window = sf::desktop().create_window(u"SimDrawTest", u"t", 0, 0, {0, 0, 96, 54}, error);
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        sf::desktop().destroy_window(window);
        sim::machine().reset();
    }
    // The stop flag and the reporter are passed on as pointers and must outlive the run.
    GpuRendererInputs inputs(const Rect& source, std::atomic<bool>& stop, FrameReporter& reporter) {
        GpuRendererInputs in;
        in.window = window;
        in.target_width = 96;
        in.target_height = 54;
        in.source = source;
        in.stop = &stop;
        in.reporter = &reporter;
        return in;
    }
};

TEST_F(SimDrawFixture, ShowsTheVirtualMonitorScaledInTheMirrorWindow) {
    const Rect source{1920, 0, 2064, 81};  // 144 x 81 -> 96 x 54: scale 1.5
    auto output = sf::outputs().add({source.left, source.top, source.right, source.bottom});
    // Fill coordinates are relative to the output, not to the desktop, where this output starts at
    // x = 1920.
    output->fill({0, 0, 144, 81}, sf::bgra(200, 40, 10));
    output->fill({10, 10, 50, 30}, sf::bgra(250, 250, 250));

    std::atomic<bool> stop{false};
    CountingReporter reporter;
    // The renderer blocks the test's thread, so another thread has to watch for three presents and
    // set the flag.
    std::thread stopper([&] {
        while (sf::desktop().window(window)->presents < 3) std::this_thread::sleep_for(1ms);
        stop = true;
    });
    output->pointer_update();
    output->fill({60, 60, 70, 70}, sf::bgra(0, 0, 255));
    auto in = inputs(source, stop, reporter);
    GpuRendererOptions options;
    // Keeps a wait without frames short, so the stop flag is noticed soon.
    options.loop.acquire_timeout_ms = 5;
    // Supplies frames until the stop. The picture is already complete, and without further updates
    // the loop would only time out and the third present might not come.
    std::thread producer([&] {
        while (!stop) {
            output->pointer_update();
            std::this_thread::sleep_for(2ms);
        }
    });
    auto result = run_gpu_renderer(in, options);
    // Both threads are joined before the first assertion that can leave the test, because
    // destroying a joinable thread ends the process.
    stopper.join();
    producer.join();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(reporter.firsts, 1);

    auto picture = sf::desktop().presented(window);
    ASSERT_TRUE(picture.has_value());
    auto desktop = output->image();
    ImageView view{desktop.bgra.data(), desktop.width, desktop.height, std::size_t{desktop.width} * 4};
    Image expected(96, 54);
    // The expected picture uses the same scaler on the output's own image, so the comparison
    // covers the path of the pixels through copies and present, not the scaler's arithmetic.
    scale_image(view, expected);
    EXPECT_EQ(picture->width, 96u);
    EXPECT_EQ(picture->bgra, expected.pixels);
}

TEST_F(SimDrawFixture, FailuresEndTheDrawWithTheirTexts) {
    const Rect source{0, 0, 144, 81};
    struct Case {
        const char* fault;
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {"DuplicateOutput", 0x80004001u, "DXGI/D3D11 call failed: HRESULT(0x80004001)"},
        {"AcquireNextFrame", 0x887A0026u, "desktop duplication access was lost"},
        {"Present", 0x887A0005u, "D3D11 render device was lost"},
    };
    for (const auto& c : cases) {
        auto output = sf::outputs().add({0, 0, 144, 81});
        // Nobody sets the stop flag in these cases, so the injected failure is what ends the run.
        sim::core().faults().fail_always(c.fault, c.code);
        std::atomic<bool> stop{false};
        CountingReporter reporter;
        auto result = run_gpu_renderer(inputs(source, stop, reporter));
        ASSERT_FALSE(result.ok()) << c.fault;
        EXPECT_EQ(result.error(), c.text);
        // The fault and the output are removed so that the next case starts with its own.
        sim::core().faults().clear_all();
        sf::outputs().clear();
    }
    std::atomic<bool> stop{false};
    CountingReporter reporter;
    // No output is left at this point, so the lookup fails, and the text must repeat the four
    // edges of the rectangle asked for.
    auto missing = run_gpu_renderer(inputs({0, 0, 145, 81}, stop, reporter));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no DXGI output matches source rectangle (0, 0)-(145, 81)");
}

}  // namespace
}  // namespace orvo::gpu_renderer::gpu_renderer_sim_test
