// Mirror scaling shader: an exact box filter for downscales between 1.0001
// and 2 on both axes, followed by a suppression of the colour fringes that
// sub-pixel-rendered text shows after a non-integer resize; every other
// scale takes one bilinear sample.
//
// Written for the smallest HLSL subset the run-time compilers we meet accept:
// no user-defined functions (macros and per-axis float2 arithmetic instead),
// no ?: (if instead), no smoothstep/sqrt (written out), and Sample on the
// one-level source texture in place of SampleLevel.

cbuffer ScaleParameters : register(b0)
{
    float2 source_size;
    float2 target_size;
};

Texture2D source_texture : register(t0);
SamplerState source_sampler : register(s0);

struct VertexOutput
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

// One triangle that covers the whole viewport; no vertex buffer.
VertexOutput vertex_main(uint vertex_id : SV_VertexID)
{
    VertexOutput output;
    float2 xy = float2(-1.0, -1.0);
    if (vertex_id == 1)
    {
        xy = float2(-1.0, 3.0);
    }
    if (vertex_id == 2)
    {
        xy = float2(3.0, -1.0);
    }
    output.position = float4(xy, 0.0, 1.0);
    output.uv = float2((xy.x + 1.0) * 0.5, (1.0 - xy.y) * 0.5);
    return output;
}

// Coverage of source texel base + k by the span first..last, per axis.
#define COVERAGE(first, last, base, k) \
    (max(0.0, min((last), (base) + ((k) + 1.0)) - max((first), (base) + (k))))

#define SAMPLE_RGBA(at) source_texture.Sample(source_sampler, (at))

#define LUMA(c) dot((c), float3(0.2126, 0.7152, 0.0722))

float4 pixel_main(VertexOutput input) : SV_TARGET
{
    float2 scale = source_size / target_size;
    // The branch depends on the constants only, so every pixel of a draw
    // takes the same side: the area filter's six samples, or one.
    float4 colour;
    if (scale.x > 1.0001 && scale.x <= 2.0 && scale.y > 1.0001 && scale.y <= 2.0)
    {
        // exact_area: the span of the target pixel in source pixels covers
        // at most three texels per axis.
        float2 p = floor(input.position.xy);
        float2 first = p * scale;
        float2 last = (p + 1.0) * scale;
        float2 base = floor(first);
        float2 span = last - first;
        float2 c0 = COVERAGE(first, last, base, 0.0) / span;
        float2 c1 = COVERAGE(first, last, base, 1.0) / span;
        float2 c2 = COVERAGE(first, last, base, 2.0) / span;
        float2 w0 = c0 + c1;
        float2 w1 = c2;
        float2 blend = float2(0.0, 0.0);
        if (w0.x > 0.0)
        {
            blend.x = c1.x / w0.x;
        }
        if (w0.y > 0.0)
        {
            blend.y = c1.y / w0.y;
        }
        float2 s0 = (base + 0.5 + blend) / source_size;
        float2 s1 = (base + 2.5) / source_size;
        float4 area = SAMPLE_RGBA(s0) * (w0.x * w0.y)
                    + SAMPLE_RGBA(float2(s1.x, s0.y)) * (w1.x * w0.y)
                    + SAMPLE_RGBA(float2(s0.x, s1.y)) * (w0.x * w1.y)
                    + SAMPLE_RGBA(s1) * (w1.x * w1.y);

        // suppress_subpixel_fringe: keep the area luminance, take the
        // low-passed chroma where the neighbourhood is nearly neutral.
        float2 centre = (p + 0.5) / target_size;
        float2 half_texel = float2(0.5 / source_size.x, 0.0);
        float3 left = SAMPLE_RGBA(centre - half_texel).rgb;
        float3 right = SAMPLE_RGBA(centre + half_texel).rgb;
        float3 low = (left + 2.0 * area.rgb + right) * 0.25;
        float area_luma = LUMA(area.rgb);
        float low_luma = LUMA(low);
        float3 area_chroma = area.rgb - area_luma;
        float3 low_chroma = low - low_luma;
        float saturation = max(low.r, max(low.g, low.b)) - min(low.r, min(low.g, low.b));
        float delta = length(area_chroma - low_chroma);
        float t = clamp((saturation - 0.04) / 0.14, 0.0, 1.0);
        float neutral_gate = 1.0 - t * t * (3.0 - 2.0 * t);
        float artifact_gate = clamp(delta * 8.0, 0.0, 1.0) * neutral_gate * 0.85;
        float3 filtered_chroma = area_chroma + (low_chroma - area_chroma) * artifact_gate;
        colour = float4(clamp(area_luma + filtered_chroma, 0.0, 1.0), area.a);
    }
    else
    {
        colour = SAMPLE_RGBA(input.uv);
    }
    return colour;
}
