// The part of fontconfig's interface that render/fonts.cpp uses, for the web
// build, where there is no fontconfig: a stand-in that knows only the fonts
// the page ships (the Liberation families in /fonts) and matches as this
// machine's fontconfig does for them: the metric aliases of the faces the
// gauges name (Arial, Courier New, Times New Roman, Helvetica, Courier,
// Times) lead to the Liberation family of the same metrics, a weight above
// the middle of regular and bold takes bold, and any other name falls back
// to Liberation Sans.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char FcChar8;
typedef int FcBool;
typedef struct _FcConfig FcConfig;
typedef struct _FcPattern FcPattern;
typedef enum { FcResultMatch, FcResultNoMatch, FcResultTypeMismatch, FcResultNoId, FcResultOutOfMemory } FcResult;
typedef enum { FcMatchPattern, FcMatchFont, FcMatchScan } FcMatchKind;

#define FcTrue 1
#define FcFalse 0
#define FC_FAMILY "family"
#define FC_WEIGHT "weight"
#define FC_SLANT "slant"
#define FC_SCALABLE "scalable"
#define FC_FILE "file"
#define FC_SLANT_ROMAN 0

// The folder the page puts the font files in.
#define FC_STAND_IN_FONT_DIRECTORY "/fonts"

FcConfig* FcInitLoadConfigAndFonts(void);
void FcConfigDestroy(FcConfig* config);
FcPattern* FcPatternCreate(void);
void FcPatternDestroy(FcPattern* pattern);
FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value);
FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value);
FcBool FcPatternAddBool(FcPattern* pattern, const char* object, FcBool value);
FcResult FcPatternGetString(const FcPattern* pattern, const char* object, int index, FcChar8** value);
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind);
void FcDefaultSubstitute(FcPattern* pattern);
FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result);
int FcWeightFromOpenType(int weight);

#ifdef __cplusplus
}
#endif
