// Graph filters: the filter front (three entry points and GraphFilter_Run), its records, and the moves of
// pixels between graphs and 32-bit base images that the software filters work on.
//
// A filter reads a rectangle of a source graph, changes its pixels by one filter kind (blur, down-scaling, colour
// changes, YUV decoding) and writes the result at a position of a destination graph, which may be the source
// itself or the back screen (-2). A blend call combines the source with a second graph by one blend kind. The
// graphics system must be started (StartGraphicsSystem) before any call; everything runs on the main thread under
// the library lock. Each entry point returns 0 or -1; the parameters after the kind are read in the order of the
// kind's row (ints as int, colour codes as unsigned int, the doubles of kinds 19 and 20 as double).
#pragma once

#include <cstdarg>

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/user/User32.h"

namespace RaZod {

struct GraphRecord;

// Filter kinds (the kind argument of the entry points).
struct GraphFilterKind {
    enum : int {
        Mono = 0,                      // int cb, int cr (-255..255)
        Gauss = 1,                     // int tap width (8, 16, 32), int strength x 100
        DownScale = 2,                 // int divisor (1, 2, 4, 8)
        BrightClip = 3,                // int comparison (2 below, 5 above), int threshold, int fill flag,
                                       // colour code fill colour, int fill alpha
        BrightnessScale = 4,           // int minimum, int maximum
        Hsb = 5,                       // int mode (0 shift, 1 set), int hue (degrees), int saturation, int brightness
        Invert = 6,                    // none
        Level = 7,                     // int input min, int input max, int gamma x 100, int output min, int output max
        TwoColor = 8,                  // int threshold, colour code low, int low alpha, colour code high, int high alpha
        GradientMap = 9,               // int gradient graph, int reverse flag
        Replacement = 10,              // int target r, g, b, a, int new r, g, b, a
        PremultipliedAlpha = 11,       // none
        InterpolatedAlpha = 12,        // none
        YuvToRgb = 13,                 // none
        YuvToRgbWithUv = 14,           // int UV graph
        YuvToRgbRightAlpha = 15,       // none
        YuvToRgbWithUvRightAlpha = 16, // int UV graph
        Bicubic = 17,                  // int, int
        Lanczos3 = 18,                 // int, int
        Ssao = 19,                     // int graph, double x4, colour code, double
        FloatColorScale = 20,          // double x8
        BrightClipPma = 21,
        BrightnessScalePma = 22,
        HsbPma = 23,
        InvertPma = 24,
        LevelPma = 25,
        TwoColorPma = 26,
        GradientMapPma = 27,
        ReplacementPma = 28,
        Count = 29,
    };
};

// Blend kinds (17 to 33 are the premultiplied-alpha twins of 0 to 16).
struct GraphBlendKind {
    enum : int {
        Normal = 0,
        RgbaMix = 1,  // four ints: the selectors of red, green, blue and alpha
        Multiple = 2,
        Difference = 3,
        Add = 4,
        Screen = 5,
        Overlay = 6,
        Dodge = 7,
        Burn = 8,
        Darken = 9,
        Lighten = 10,
        SoftLight = 11,
        HardLight = 12,
        Exclusion = 13,
        NormalAlphaCh = 14,
        AddAlphaCh = 15,
        MultipleAOnly = 16,
        PmaFirst = 17,
        RgbaMixPma = 18,
        Count = 34,
    };
};

// The decoded parameters of one call (zeroed at the start; only the group of the call's kind is filled).
struct GraphFilterParams {
    struct {
        int TapWidth;
        float Strength;  // argument / 100
    } Gauss;
    struct {
        int Comparison;
        float Threshold;
        int FillFlag;
        float FillColor[4];  // red, green, blue, alpha, each / 255
    } BrightClip;
    struct {
        int Minimum, Maximum;
    } BrightnessScale;
    struct {
        int Mode;
        float Hue;
        float Saturation, Brightness;  // argument x 100 / 255
    } Hsb;
    struct {
        float Cb, Cr;  // argument x 100 / 255
    } Mono;
    struct {
        float InputMin, InputMax;
        float Gamma;  // argument / 100
        float OutputMin, OutputMax;
    } Level;
    struct {
        float Threshold;
        float LowColor[4];
        float HighColor[4];
    } TwoColor;
    struct {
        int Graph;
        int Reverse;
    } GradientMap;
    struct {
        int UvGraph;  // -1 for kinds 13 and 15
    } Yuv;
    struct {
        int Value1, Value2;
    } Resample;
    struct {
        std::uint8_t Target[4];  // blue, green, red, alpha
        std::uint8_t New[4];
    } Replacement;
    struct {
        int Graph;
        float Values[4];
        int Color;
        float Value5;
        int ColorGraph;
    } Ssao;
    struct {
        float Values[8];
    } FloatColorScale;
    struct {
        int Selectors[4];  // red, green, blue, alpha
    } RgbaMix;
    int Divisor;         // kind 2: 1, 2, 4 or 8
    int Premultiplied;   // kinds 21..28, blend kinds 17..33
};

// The record of one running call, handed to every kind routine and to the pass machinery.
struct GraphFilterInfo {
    int OptionA;       // always 1
    int OptionB;       // always 0
    int BlendFlag;
    int Kind;          // filter kind, or the blend kind of a blend call
    int SourceHandle;  // of the current pass
    int BlendHandle;
    int DestHandle;    // of the current pass; -2 the back screen
    int DownScaleFlag;
    float BlendRatio;  // 0..1
    int PassIndex;
    int X1, Y1, X2, Y2;  // source rectangle after clipping
    int Divisor;
    int BlendX, BlendY;
    int Reserved[4];
    int DestX, DestY;
    int PassCount;
    int WorkGraphFlag;
    int WorkWidth, WorkHeight;
    BASEIMAGE SourceImage, BlendImage, DestImage;
    GraphRecord* SourceGraph;
    GraphRecord* DestGraph;
    GraphRecord* BlendGraph;
    GraphRecord* MultiSampledTarget;
};

// ---- public entry points ----

// Filters the whole graph in place.
int ApplyGraphFilter(int graph, int kind, ...);
// Filters the whole source into the destination at (0, 0).
int ApplyGraphFilterBlt(int source, int destination, int kind, ...);
// Filters x1 <= x < x2, y1 <= y < y2 of the source into the destination at (destX, destY).
int ApplyGraphFilterRectBlt(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                            int kind, ...);

// The common routine: checks, clips, decodes the kind's parameters from params and runs the kind in passes.
int GraphFilter_Run(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int kind, int x1,
                    int y1, int x2, int y2, int blendX, int blendY, int reserved1, int reserved2, int reserved3,
                    int reserved4, int destX, int destY, std::va_list params);
// Sets every filter shader handle (and the level filter's gamma graph) to -1; the device's draw-state set-up
// calls it.
int ResetGraphFilterShaderHandles();

// ---- software support ----

// Loads the work images of the record: the source (and blend) rectangle, and the destination as a new image
// (newDest 1, transparent black) or read from the pass destination. width/height >= 0 replace the work size.
int GraphFilter_SoftBegin(GraphFilterInfo* info, int newDest, int width, int height, const Win32::RECT* rect);
// Writes the destination image back (to the back screen with blend mode 14) and releases the work images.
int GraphFilter_SoftEnd(GraphFilterInfo* info);
// Copies a rectangle of a graph or of the back screen (-2) into a new A8R8G8B8 image (rect null: the whole).
int ReadGraphRegionToBaseImage(int graph, BASEIMAGE* image, const Win32::RECT* rect);

}  // namespace RaZod
