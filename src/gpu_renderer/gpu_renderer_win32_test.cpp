// The shipped shader and pipeline on a real Direct3D 11 device (under Wine:
// wined3d over llvmpipe), held to the CPU form of the shader.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "gpu_renderer/cpu_scaler.h"
#include "gpu_renderer/d3d_pipeline_win32.h"
#include "gpu_renderer/gpu_renderer.h"
#include "gpu_renderer/gpu_test_images.h"

namespace orvo::gpu_renderer::gpu_renderer_win32_test {
namespace {

struct Gpu {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    // Returns nullopt when no hardware device can be made, which lets the tests skip instead of
    // fail on a machine without one.
    static std::optional<Gpu> make() {
        Gpu g;
        HRESULT h = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                      nullptr, 0, D3D11_SDK_VERSION, g.device.put(), nullptr, g.context.put());
        if (FAILED(h) || !g.device) return std::nullopt;
        return g;
    }
};

// Draws `source` scaled to width x height with the shipped shader and reads
// the picture back.
Image gpu_scale(Gpu& gpu, const ScalingObjects& objects, const Image& source, std::uint32_t width,
                std::uint32_t height) {
    // One description serves three textures in turn: the source that the shader reads, the target
    // it draws to and a staging copy for the CPU. Each later step changes only the fields that
    // differ, so the order of the blocks matters.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = source.width;
    desc.Height = source.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The rows of an Image follow each other without gaps, so the pitch is four bytes times the
    // width.
    D3D11_SUBRESOURCE_DATA data{source.pixels.data(), source.width * 4, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, &data, texture.put()), S_OK);
    Com<ID3D11ShaderResourceView> view;
    EXPECT_EQ(gpu.device->CreateShaderResourceView(texture.get(), nullptr, view.put()), S_OK);

    desc.Width = width;
    desc.Height = height;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    Com<ID3D11Texture2D> target;
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, target.put()), S_OK);
    Com<ID3D11RenderTargetView> rtv;
    EXPECT_EQ(gpu.device->CreateRenderTargetView(target.get(), nullptr, rtv.put()), S_OK);

    // The CPU cannot map the render target, which has default usage. A staging texture can be
    // mapped for reading, but it must have no bind flags, hence the 0.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    EXPECT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, staging.put()), S_OK);

    // The shader takes both sizes from this constant buffer, so it has to be filled before the
    // draw.
    write_scale_parameters(gpu.context.get(), objects.constants.get(), source.width, source.height, width, height);
    Image out(width, height);
    draw_scaled(gpu.context.get(), rtv.get(), objects, view.get(), width, height);
    gpu.context->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(gpu.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Copies row by row because the driver may pad the rows of a mapped texture: RowPitch can be
    // larger than width * 4, and one single copy would then shear the picture.
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(out.at(0, y), static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch,
                    std::size_t{width} * 4);
    }
    gpu.context->Unmap(staging.get(), 0);
    // Unbinds the views and the target, so the context no longer holds this call's textures and
    // the next call starts from the default state.
    gpu.context->ClearState();
    return out;
}

TEST(ScalingShaderOnGpu, CompilesForBothStages) {
    auto vs = compile_scaling_shaders("vertex_main", "vs_5_0");
    ASSERT_TRUE(vs.ok()) << vs.error().text();
    EXPECT_FALSE(vs->empty());
    auto ps = compile_scaling_shaders("pixel_main", "ps_5_0");
    ASSERT_TRUE(ps.ok()) << ps.error().text();

    // The undefined name forces a compile error. The text must start with the fixed prefix and be
    // longer than it, so that the compiler's own message is passed on.
    auto broken = compile_shader_text("float4 pixel_main() : SV_TARGET { return undefined_name; }", "pixel_main",
                                      "ps_5_0");
    ASSERT_FALSE(broken.ok());
    const std::string prefix = "D3D shader compilation failed: ";
    EXPECT_EQ(broken.error().text().rfind(prefix, 0), 0u) << broken.error().text();
    EXPECT_GT(broken.error().text().size(), prefix.size());
    auto missing_entry = compile_scaling_shaders("no_such_entry", "ps_5_0");
    EXPECT_FALSE(missing_entry.ok());
}

// The fewest and the most texture reads one invocation of a compiled
// shader can make, read from its Shader Model 4/5 token stream: straight
// code adds up, an if/else takes its lighter or its heavier branch.
struct TextureReads {
    int fewest = 0;
    int most = 0;
};

// Opcodes of the token format.
constexpr std::uint32_t kOpElse = 18, kOpEndIf = 21, kOpIf = 31, kOpLd = 45, kOpLoop = 48, kOpCustomData = 53,
                        kOpRet = 62, kOpSample = 69, kOpSampleB = 74, kOpSwitch = 76;

// The opcodes of the program chunk, in order; empty when there is none.
std::vector<std::uint32_t> shader_opcodes(const std::vector<std::uint8_t>& dxbc) {
    // Reads a 32-bit word at any byte offset. Past the end it gives 0, which the callers below
    // treat as no chunks or as a bad length. memcpy is used because the offset need not be
    // aligned.
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        if (at + 4 <= dxbc.size()) std::memcpy(&v, dxbc.data() + at, 4);
        return v;
    };
    std::vector<std::uint32_t> ops;
    // The header takes 32 bytes: the chunk count is at byte 28 and the table of chunk offsets
    // follows at byte 32.
    if (dxbc.size() < 32 || std::memcmp(dxbc.data(), "DXBC", 4) != 0) return ops;
    for (std::uint32_t i = 0, chunks = word(28); i < chunks; ++i) {
        const std::size_t chunk = word(32 + 4 * std::size_t{i});
        // Room is needed for the chunk's name and size, 8 bytes, and for the first two words of
        // the program, another 8.
        if (chunk + 16 > dxbc.size()) return {};
        const std::string fourcc(reinterpret_cast<const char*>(dxbc.data() + chunk), 4);
        // The program is in SHDR for Shader Model 4 and in SHEX for Shader Model 5; other chunks
        // hold no instructions.
        if (fourcc != "SHDR" && fourcc != "SHEX") continue;
        const std::size_t program = chunk + 8;
        // The second word of the program is its length in 32-bit words, counted from the start of
        // the program, so the two leading words are included. The end is capped at the size of the
        // data in case the length is too large.
        const std::size_t end = std::min(dxbc.size(), program + 4 * std::size_t{word(program + 4)});
        for (std::size_t at = program + 8; at < end;) {
            // The low 11 bits are the opcode, and bits 24 to 30 the length in words, the opcode
            // word included. For example 0x05000036 is opcode 54 with length 5, so the next
            // instruction starts 20 bytes on.
            const std::uint32_t op = word(at) & 0x7FF;
            std::uint32_t length = (word(at) >> 24) & 0x7F;
            // Custom data can be longer than seven bits can tell, so its length is in the word
            // that follows.
            if (op == kOpCustomData) length = word(at + 4);
            // A length of zero would keep the loop on the same spot for ever. The empty result
            // makes the test fail at its check for opcodes.
            if (length == 0) return {};
            ops.push_back(op);
            at += 4 * std::size_t{length};
        }
    }
    return ops;
}

// Reads of the block from `at` up to its else, endif or the end; sets
// `unknown` on flow it does not follow (loops, switches, early returns).
TextureReads block_reads(const std::vector<std::uint32_t>& ops, std::size_t& at, bool& unknown) {
    TextureReads reads;
    // Stops on the else or endif without consuming it, so the caller can see which one ended the
    // block. The position is shared through all levels of the recursion.
    while (at < ops.size() && ops[at] != kOpElse && ops[at] != kOpEndIf) {
        const std::uint32_t op = ops[at++];
        if (op == kOpLd || (op >= kOpSample && op <= kOpSampleB)) {
            ++reads.fewest;
            ++reads.most;
        } else if (op == kOpIf) {
            const TextureReads then_reads = block_reads(ops, at, unknown);
            // Stays at zero reads when there is no else, so an if without one adds nothing to the
            // fewest.
            TextureReads else_reads;
            if (at < ops.size() && ops[at] == kOpElse) else_reads = block_reads(ops, ++at, unknown);
            if (at >= ops.size() || ops[at] != kOpEndIf) unknown = true;
            ++at;
            // With six reads in one branch and one in the other, the fewest grows by 1 and the
            // most by 6.
            reads.fewest += std::min(then_reads.fewest, else_reads.fewest);
            reads.most += std::max(then_reads.most, else_reads.most);
        } else if (op == kOpLoop || op == kOpSwitch || (op == kOpRet && at != ops.size()) || op == kOpRet + 1) {
            // The position has already moved past the opcode, so a return is accepted only as the
            // very last instruction. Anything else here could repeat or skip reads, and the totals
            // would mean nothing.
            unknown = true;
        }
    }
    return reads;
}

// Guards the cost of the shader: it must branch between the filters instead of running both and
// picking a result, which would raise the fewest reads above one.
TEST(ScalingShader, ReadsOneTexelSampleOutsideTheAreaFilterAndSixInIt) {
    auto ps = compile_scaling_shaders("pixel_main", "ps_5_0");
    ASSERT_TRUE(ps.ok()) << ps.error().text();
    const std::vector<std::uint32_t> ops = shader_opcodes(*ps);
    ASSERT_FALSE(ops.empty());
    std::size_t at = 0;
    bool unknown = false;
    const TextureReads reads = block_reads(ops, at, unknown);
    ASSERT_FALSE(unknown) << "flow control the count does not follow";
    // A stray else or endif at the top level would end the count early and leave opcodes unread.
    ASSERT_EQ(at, ops.size()) << "unbalanced if/endif";
    // Bilinear: one sample. Area filter: four, and two for the fringe step.
    EXPECT_EQ(reads.fewest, 1);
    EXPECT_EQ(reads.most, 6);
}

TEST(ScalingShaderOnGpu, MatchesTheCpuFormWithinOnePerChannel) {
    auto gpu = Gpu::make();
    if (!gpu) GTEST_SKIP() << "no Direct3D 11 hardware device (no display?)";
    auto objects = create_scaling_objects(gpu->device.get());
    ASSERT_TRUE(objects.ok()) << objects.error().text();

    struct Scale {
        const char* name;
        std::uint32_t sw, sh, tw, th;
        // Set for the scale just above 1:1, which gets a looser limit below.
        bool near_one = false;
    } scales[] = {
        {"1:1", 240, 136, 240, 136},       {"1.5", 240, 135, 160, 90},  {"2.0", 240, 136, 120, 68},
        {"2.4", 240, 144, 100, 60},        {"upscale", 160, 90, 256, 144},
        {"1.001", 1001, 601, 1000, 600, true},
    };
    for (const auto& s : scales) {
        for (const auto& [image_name, make] : test_images()) {
            SCOPED_TRACE(std::string(s.name) + " " + image_name);
            Image source = make(s.sw, s.sh);
            Image expected(s.tw, s.th);
            scale_image(source.view(), expected);
            Image shown = gpu_scale(*gpu, *objects, source, s.tw, s.th);
            int worst = 0;
            std::size_t worst_at = 0, over = 0;
            for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
                int d = std::abs(int(shown.pixels[i]) - int(expected.pixels[i]));
                // Counts the channels that are off by more than one; only the near-one scale uses
                // the figure.
                over += d > 1;
                if (d > worst) {
                    worst = d;
                    worst_at = i;
                }
            }
            if (s.near_one) {
                // Just above 1:1 nearly every sample lies between two texels,
                // and a few land on a 1/256 weight boundary that the two
                // float pipelines round apart.
                EXPECT_LE(worst, 2);
                // At most one channel in 5000 may differ by 2. The 1000 by 600 picture has
                // 2,400,000 bytes, so up to 480 are allowed.
                EXPECT_LE(over * 5000, shown.pixels.size()) << over << " channels differ by 2";
            } else {
                // Turns the byte index back into a place: with a width of 160, byte 645 is pixel
                // 161, which is column 1 of row 1, channel 1.
                EXPECT_LE(worst, 1) << "at pixel " << (worst_at / 4) % s.tw << "," << (worst_at / 4) / s.tw
                                    << " channel " << worst_at % 4;
            }
            if (std::string(s.name) == "1:1") {
                // At 1:1 a difference of one is not accepted either: the picture must come back
                // from the device byte for byte.
                EXPECT_EQ(shown.pixels, source.pixels);
            }
        }
    }
}

TEST(GpuRendererOnWine, ReportsTheOutputSearchAndDuplicationFailures) {
    if (!Gpu::make()) GTEST_SKIP() << "no Direct3D 11 hardware device (no display?)";
    std::atomic<bool> stop{false};
    GpuRendererInputs in;
    // Any real window will do: it has to pass the null check, and both runs below fail before the
    // pipeline is created on it.
    in.window = reinterpret_cast<std::uintptr_t>(GetDesktopWindow());
    in.target_width = 64;
    in.target_height = 64;
    in.stop = &stop;

    // The rectangle is not empty, so it passes the input check, and it is too small to be a real
    // output. The failure thus comes from the end of the output search.
    in.source = {1, 2, 3, 4};
    auto none = run_gpu_renderer(in);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no DXGI output matches source rectangle (1, 2)-(3, 4)");

    // The one output Wine shows: found, but not duplicable there.
    in.source = first_output_rect();
    auto result = run_gpu_renderer(in);
    ASSERT_FALSE(result.ok());
    // This is a text with a call's code and not the one of the search, which shows that the output
    // was found and a later call failed.
    EXPECT_EQ(result.error(), "DXGI/D3D11 call failed: HRESULT(0x80004001)");
}

}  // namespace
}  // namespace orvo::gpu_renderer::gpu_renderer_win32_test
