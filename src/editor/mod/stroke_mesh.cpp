#include "editor/mod/stroke_mesh.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265f;
constexpr float SAME_POINT = 1e-3f; // screen points
constexpr float ARC_TOLERANCE = 0.2f; // largest gap between an arc and its chords
constexpr int MAX_FULL_CIRCLE_STEPS = 128;

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 sub(ImVec2 a, ImVec2 b) { return ImVec2(a.x - b.x, a.y - b.y); }
ImVec2 mul(ImVec2 a, float k) { return ImVec2(a.x * k, a.y * k); }
float dot(ImVec2 a, ImVec2 b) { return a.x * b.x + a.y * b.y; }
float cross(ImVec2 a, ImVec2 b) { return a.x * b.y - a.y * b.x; }
float length(ImVec2 a) { return std::sqrt(dot(a, a)); }

struct Builder {
    float inner; // radius of full coverage
    float outer; // radius where the fringe fades out
    StrokeMesh& mesh;

    uint32_t vertex(ImVec2 pos, float opacity) {
        mesh.vertices.push_back({pos, opacity});
        return static_cast<uint32_t>(mesh.vertices.size() - 1);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        mesh.indices.push_back(a);
        mesh.indices.push_back(b);
        mesh.indices.push_back(c);
    }
    // A quad a-b-c-d as two triangles.
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // The fringe along the solid edge a-b, fading out towards a_out-b_out.
    void fringe(uint32_t a, uint32_t b, ImVec2 a_out, ImVec2 b_out) {
        quad(a, b, vertex(b_out, 0), vertex(a_out, 0));
    }

    int full_circle_steps = 8; // chords that keep an arc of radius `outer` within the tolerance

    void set_steps() {
        float r = std::max(outer, ARC_TOLERANCE * 2);
        float step = 2 * std::acos(1 - ARC_TOLERANCE / r);
        full_circle_steps = std::clamp(static_cast<int>(std::ceil(2 * PI / step)), 8, MAX_FULL_CIRCLE_STEPS);
    }

    // The arc around `centre` from the unit vector `start` sweeping `sweep`
    // radians, filled from `hub` (the centre itself, or a point of the
    // joint's inner side).
    void fan(ImVec2 centre, ImVec2 hub, ImVec2 start, float sweep) {
        int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * PI) * static_cast<float>(full_circle_steps))));
        float c = std::cos(sweep / static_cast<float>(n)), s = std::sin(sweep / static_cast<float>(n));
        uint32_t h = vertex(hub, 1);
        ImVec2 u = start;
        uint32_t a = vertex(add(centre, mul(u, inner)), 1);
        uint32_t a_out = vertex(add(centre, mul(u, outer)), 0);
        for (int k = 1; k <= n; ++k) {
            u = ImVec2(u.x * c - u.y * s, u.x * s + u.y * c);
            uint32_t b = vertex(add(centre, mul(u, inner)), 1);
            uint32_t b_out = vertex(add(centre, mul(u, outer)), 0);
            triangle(h, a, b);
            quad(a, b, b_out, a_out);
            a = b;
            a_out = b_out;
        }
    }

    // The band of one segment between its two ends.
    void band(const struct BandEnd& from, const struct BandEnd& to);
};

// One end of a segment's band: the solid edge and the fringe's edge on each side.
struct BandEnd {
    ImVec2 left, left_out, right, right_out;
};

void Builder::band(const BandEnd& from, const BandEnd& to) {
    uint32_t l0 = vertex(from.left, 1), l1 = vertex(to.left, 1);
    uint32_t r0 = vertex(from.right, 1), r1 = vertex(to.right, 1);
    quad(l0, l1, r1, r0);
    fringe(l0, l1, from.left_out, to.left_out);
    fringe(r1, r0, to.right_out, from.right_out);
}

} // namespace

StrokeMesh round_stroke_mesh(std::span<const ImVec2> input, float width, float fringe) {
    StrokeMesh mesh;
    std::vector<ImVec2> points;
    points.reserve(input.size());
    for (ImVec2 p : input) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (points.empty() || length(sub(p, points.back())) > SAME_POINT) points.push_back(p);
    }
    if (points.empty() || !(width > 0)) return mesh;

    float half = width / 2;
    float f = std::max(fringe, 0.0f);
    Builder b{std::max(half - f / 2, 0.0f), std::max(half - f / 2, 0.0f) + f, mesh};
    b.set_steps();
    // About what a gently bending stroke needs.
    mesh.vertices.reserve(points.size() * 14 + 64);
    mesh.indices.reserve(points.size() * 36 + 192);

    if (points.size() == 1) {
        b.fan(points[0], points[0], ImVec2(1, 0), 2 * PI);
        return mesh;
    }

    size_t segments = points.size() - 1;
    std::vector<ImVec2> dir(segments), normal(segments);
    std::vector<float> len(segments);
    for (size_t i = 0; i < segments; ++i) {
        ImVec2 d = sub(points[i + 1], points[i]);
        len[i] = length(d);
        dir[i] = mul(d, 1 / len[i]);
        normal[i] = ImVec2(-dir[i].y, dir[i].x);
    }

    auto plain_end = [&](ImVec2 p, ImVec2 n) {
        return BandEnd{add(p, mul(n, b.inner)), add(p, mul(n, b.outer)), sub(p, mul(n, b.inner)),
                       sub(p, mul(n, b.outer))};
    };

    // Round start cap: from the left normal round the back to the right.
    b.fan(points[0], points[0], normal[0], PI);
    BandEnd start = plain_end(points[0], normal[0]);

    for (size_t i = 0; i < segments; ++i) {
        ImVec2 p = points[i + 1];
        BandEnd end = plain_end(p, normal[i]);
        BandEnd next_start{};
        bool last = i + 1 == segments;
        if (!last) {
            ImVec2 na = normal[i], nb = normal[i + 1];
            float turn = cross(dir[i], dir[i + 1]);
            // The outer side of the bend: -normal when turning towards the normal.
            float side = turn > 0 ? -1.0f : 1.0f;
            next_start = plain_end(p, nb);
            float cos_turn = std::clamp(dot(dir[i], dir[i + 1]), -1.0f, 1.0f);
            ImVec2 miter = mul(add(na, nb), 1 / (1 + dot(na, nb)));
            // The inner sides meet in one point when neither band folds over:
            // the bands then join without overlap, which a translucent
            // stroke would show.
            float reach = b.outer * std::sqrt(std::max(0.0f, (1 - cos_turn) / (1 + cos_turn)));
            bool meet = cos_turn > -0.99f && reach <= 0.5f * std::min(len[i], len[i + 1]);
            ImVec2 hub = p;
            if (meet) {
                ImVec2 in = sub(p, mul(miter, side * b.inner));
                ImVec2 in_out = sub(p, mul(miter, side * b.outer));
                if (side > 0) {
                    end.right = next_start.right = in;
                    end.right_out = next_start.right_out = in_out;
                } else {
                    end.left = next_start.left = in;
                    end.left_out = next_start.left_out = in_out;
                }
                hub = in;
            }
            float sweep = std::atan2(cross(na, nb), dot(na, nb));
            if (std::fabs(sweep) > 1e-4f) b.fan(p, hub, mul(na, side), sweep);
        }
        b.band(start, end);
        start = next_start;
    }

    // Round end cap: from the right normal round the front to the left.
    b.fan(points.back(), points.back(), mul(normal.back(), -1), PI);
    return mesh;
}
