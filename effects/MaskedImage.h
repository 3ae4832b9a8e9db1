// A colour bitmap and an 8-bit mask combined into one RGBA buffer (top row
// first), ready to become a texture.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Surface;

struct MaskedImage {
    SDL_Surface* colour = nullptr;  // owned
    SDL_Surface* mask = nullptr;    // owned
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;      // width * height * 4 bytes: red, green, blue, alpha

    MaskedImage() = default;
    ~MaskedImage();
    MaskedImage(const MaskedImage&) = delete;
    MaskedImage& operator=(const MaskedImage&) = delete;

    // Frees the surfaces and the buffer; the image is empty afterwards.
    void release();
};

// Combines the colour and mask surfaces already in image into rgba, setting
// width and height. False, with the reason in why and rgba untouched, when
// colour is not a 24-bit surface, mask not an 8-bit one or their sizes differ.
// Ends nothing: the loader below reports and exits.
bool combineMaskedImage(MaskedImage& image, const char** why);

// Loads one BMP file into a surface (the caller frees it: with SDL_FreeSurface
// on the desktop, where SDL's loader reads it; in the web build the bitmap
// reader's own surface, with freeDecodedBitmap) without ending
// anything: null, with the reason in why (the end of the loader's error line),
// when the file cannot be opened, is not a regular file (a link to one is
// followed), claims more than 8192 pixels on a side or SDL cannot load it.
SDL_Surface* readBitmapFile(const char* file, const char** why);

// Fills image from the two files. Does not return when a file cannot be used:
// prints "Error while loading <file>: <reason>" on standard error and exits 1.
void loadMaskedImage(MaskedImage& image, const char* colourFile, const char* maskFile);
