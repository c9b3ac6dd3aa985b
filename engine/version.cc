// Version record and tracking information text (informational only).
#include "lynface/engine.h"

extern "C" {
// Identity strings in fixed-size writable arrays with C linkage; the platform text is picked at
// compile time.
char caFaceEngine_Name[100] = "lynFaceEngine";
char caFaceEngine_RevisionFile[1000] = "lynFaceEngine native face analysis";
char caFaceEngine_Comment[200] = "face detection, tracking, analysis and effects";
char caFaceEngine_Platform[100] =
#if defined(__ANDROID__)
    "android";
#else
    "desktop";
#endif
char caFaceEngine_Model[100] = "generic";
char caFaceEngine_Group[100] = "lynFaceEngine developers";
char caFaceEngine_Date[100] = "2026-12-22";
char caFaceEngine_Version[100] = "0.1.0";
// caApp_FaceEngineInit logs this as a %s argument, so a percent sign in it stays literal.
char catrackFTEngine_Info[1024] = "__CA__TRACK__INFO : v1.3.01, 2016.07.29";
}
