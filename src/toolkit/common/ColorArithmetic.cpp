/*
 * Computes colour blends and distances for the palette. Colours are mapped into a weighted space
 * in which each channel's 0 to 255 range is stretched to its axis length, and distances in that
 * space decide whether a colour has enough contrast. PushColorAway and PullColorToward move a
 * colour inside the space, and FromWeighted clamps and rounds it back to a COLORREF. Required
 * distances are first scaled by the reference's brightness, its distance from black, through
 * ScaleContrast.
 */
#include "toolkit/common/ColorArithmetic.h"

#include <algorithm>
#include <cmath>

namespace {

// Each factor times 255 gives the matching kAxisLength entry, and kFromWeighted holds the
// reciprocals.
constexpr float kToWeighted[3] = {0.7647058823529411f, 1.5294117647058822f, 0.2549019607843137f};
constexpr float kFromWeighted[3] = {1.3076923076923077f, 0.6538461538461539f, 3.923076923076923f};
constexpr float kAxisLength[3] = {195.0f, 390.0f, 65.0f};

struct Point {
    float c[3];
};

Point Weighted(COLORREF colour) {
    return {{static_cast<float>(WtpRed(colour)) * kToWeighted[0], static_cast<float>(WtpGreen(colour)) * kToWeighted[1],
             static_cast<float>(WtpBlue(colour)) * kToWeighted[2]}};
}

// Reflects a point within the axis box, so white maps to the origin and black to the far corner.
Point Mirrored(const Point& point) {
    return {{kAxisLength[0] - point.c[0], kAxisLength[1] - point.c[1], kAxisLength[2] - point.c[2]}};
}

float Dot(const Point& a, const Point& b) { return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2]; }

// Clamped to the axes, then back to bytes, rounded.
COLORREF FromWeighted(const Point& point) {
    // Red example: 100 gives 100 × 1.3077 + 0.5 = 131.3, so 131; a negative coordinate clamps to 0
    // first.
    unsigned channel[3];
    for (int i = 0; i < 3; ++i) {
        const float clamped = std::clamp(point.c[i], 0.0f, kAxisLength[i]);
        channel[i] = static_cast<unsigned>(std::clamp(static_cast<int>(clamped * kFromWeighted[i] + 0.5f), 0, 255));
    }
    return WtpRgb(channel[0], channel[1], channel[2]);
}

// Adding divisor/2 before the integer division rounds half up: weight 30 on 200 and 100 gives
// (6000 + 7000 + 50) / 100 = 130.
unsigned BlendChannel(unsigned first, unsigned second, int weight, int divisor) {
    const int value = (weight * static_cast<int>(first) + (divisor - weight) * static_cast<int>(second) + divisor / 2) /
                      divisor;
    return static_cast<unsigned>(std::clamp(value, 0, 255));
}

}  // namespace

COLORREF CWtpColorArithmetic::BlendColors(COLORREF first, COLORREF second, int weight) {
    // Example: weight 165 on channels 200 and 100 gives (33000 + 83500 + 500) / 1000 = 117. Any
    // overshoot is clamped to 0 to 255.
    const int divisor = weight < 100 ? 100 : 1000;
    return WtpRgb(BlendChannel(WtpRed(first), WtpRed(second), weight, divisor),
                  BlendChannel(WtpGreen(first), WtpGreen(second), weight, divisor),
                  BlendChannel(WtpBlue(first), WtpBlue(second), weight, divisor));
}

float CWtpColorArithmetic::ColorDistanceSquared(COLORREF a, COLORREF b) {
    const Point pa = Weighted(a);
    const Point pb = Weighted(b);
    const Point d = {{pa.c[0] - pb.c[0], pa.c[1] - pb.c[1], pa.c[2] - pb.c[2]}};
    return Dot(d, d);
}

float CWtpColorArithmetic::ColorDistance(COLORREF a, COLORREF b) { return std::sqrt(ColorDistanceSquared(a, b)); }

// Brightness 110 gives a factor of 2 − 0.5 = 1.5, so a distance of 100 becomes 150; at 220 or
// brighter the factor is 1.
float CWtpColorArithmetic::ScaleContrast(int brightness, int distance) {
    return (2.0f - static_cast<float>(std::min(brightness, 220)) / 220.0f) * static_cast<float>(distance);
}

namespace {

// Both the brightness and the distance are truncated to int first, so 35.7 is treated as 35.
float ScaledDistance(COLORREF reference, float distance) {
    return CWtpColorArithmetic::ScaleContrast(static_cast<int>(CWtpColorArithmetic::ColorDistance(reference, 0)),
                                              static_cast<int>(distance));
}

}  // namespace

bool CWtpColorArithmetic::HasContrast(COLORREF reference, COLORREF colour, bool scale, float distance) {
    const float required = scale ? ScaledDistance(reference, distance) : distance;
    // Compares squares to avoid a square root; an exactly equal distance counts as no contrast.
    return required * required < ColorDistanceSquared(reference, colour);
}

COLORREF CWtpColorArithmetic::PushColorAway(COLORREF reference, COLORREF colour, float distance) {
    const float referenceBrightness = ColorDistance(reference, 0);
    const float required = ScaledDistance(reference, distance);
    const float target = referenceBrightness < ColorDistance(colour, 0) ? 442.0f - required : required;
    // Moving toward black cannot get far enough from a dark reference: the
    // work is mirrored so that the colour moves toward white.
    const bool mirrored = target >= referenceBrightness;
    Point a = Weighted(reference);
    Point b = Weighted(colour);
    if (mirrored) {
        a = Mirrored(a);
        b = Mirrored(b);
    }
    // along is the length of the reference's projection onto the colour's line through the origin.
    // perpendicular runs from the reference to that projected point. The 0.001 floor keeps a
    // colour at the origin from dividing by zero.
    const float length = std::max(std::sqrt(Dot(b, b)), 0.001f);
    const float along = Dot(a, b) / length;
    const float projection = Dot(a, b) / (length * length);
    const Point perpendicular = {
        {projection * b.c[0] - a.c[0], projection * b.c[1] - a.c[1], projection * b.c[2] - a.c[2]}};
    // A reference farther from the line than required has no point at that
    // distance on it: the nearest point is taken instead of a NaN.
    const float offset = std::sqrt(std::max(required * required - Dot(perpendicular, perpendicular), 0.0f));
    // Of the two points on the line at the required distance, along − offset takes the one nearer
    // the origin: black, or white when mirrored.
    const float scale = (along - offset) / length;
    Point moved = {{scale * b.c[0], scale * b.c[1], scale * b.c[2]}};
    if (mirrored)
        moved = Mirrored(moved);
    return FromWeighted(moved);
}

COLORREF CWtpColorArithmetic::PullColorToward(COLORREF reference, COLORREF colour, float distance) {
    const float apart = ColorDistance(reference, colour);
    const float required = ScaledDistance(reference, distance);
    // share is the fraction of the gap to close. Apart 200 and required 50 give 0.75, leaving the
    // colour 50 away. Identical colours give 0 and come back unchanged.
    const float share = apart > 0.0f ? (apart - required) / apart : 0.0f;
    const Point a = Weighted(reference);
    const Point b = Weighted(colour);
    return FromWeighted({{b.c[0] + share * (a.c[0] - b.c[0]), b.c[1] + share * (a.c[1] - b.c[1]),
                          b.c[2] + share * (a.c[2] - b.c[2])}});
}

