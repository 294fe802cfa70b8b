// The base images' Windows side: the imaging-component reader with its factory, and the save target that
// every image writer goes through.
//
// BaseImage_Initialize creates the factory (BaseImage_CreateWICFactory) and BaseImage_Terminate releases it;
// ReadImageWIC refuses everything while there is none, and reads only memory streams. A writer opens its file
// with File_OpenSaveTarget, writes it through File_WriteToWriteOnly and ends with File_FinishSaveTarget.
#pragma once

#include <cstddef>

#include "Library/Main/DxBaseImage.h"
#include "Platform/Win32/media/ImagingComponent.h"

namespace RaZod {

// The library's imaging factory; null when it could not be made.
extern Win32::IWICImagingFactory* WICImagingFactory;

int ReadImageWIC(StreamData* stream, BASEIMAGE* image, int formatOnly);  // formatOnly is ignored
// Creates the factory and puts the platform readers after the built-in ones; 0 whatever the result.
int BaseImage_CreateWICFactory();
int BaseImage_ReleaseWICFactory();

// Opens a new file next to `finalName` ("<name>.<8 hex digits>.tmp", created exclusively) for a save; its
// name goes to temporaryName (temporaryUnits code units). Null when it cannot be made.
Win32::HANDLE File_OpenSaveTarget(const char16_t* finalName, char16_t* temporaryName, std::size_t temporaryUnits);
// Closes the file and, when `ok`, moves it onto `finalName`, replacing an old file in one step; otherwise, or
// when the move fails, deletes it and leaves the old file as it was. 0 when the new file is in place, else -1.
int File_FinishSaveTarget(Win32::HANDLE file, const char16_t* temporaryName, const char16_t* finalName, bool ok);

}  // namespace RaZod
