// STUB: to be written.
#include "effects/MaskedImage.h"
MaskedImage::~MaskedImage() { release(); }
void MaskedImage::release() {}
void loadMaskedImage(MaskedImage&, const char*, const char*) {}
