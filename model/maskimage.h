// A mask image: the pixels a fit or a check leaves out, given as an image
// of its own beside the reference and the object image, so that a lossy
// format (whose compression does not keep pure green) can still be masked.
#pragma once

#include <string>

#include "image/pair.h"

namespace tint {

// Reads the mask image `fileName`, in any format and at any depth
// openImage reads (image/reader.h), and leaves out of the pair's use every
// pixel of the reference's size whose mask pixel has all its colour
// samples zero (black; alpha takes no part): the object image's pixel there
// becomes the mask colour of its depth (model.h), which every step that
// leaves pure green out leaves out. So a fit with a mask has the same bits
// as one whose object image was painted pure green at the same pixels, and
// a check counts those pixels among the ones left out.
//
// The mask must be at least the reference's size; only its top-left part
// of that size is used, as of the object image. A smaller one is refused
// (SmallerThanReference, both sizes in its sentence), and every row of the
// file is read, so damage anywhere in it is refused as the reader refuses
// it, as for the object image. The pair is unchanged until the mask's
// headers and size are checked; a refusal in its rows leaves part of the
// object painted, so a caller that goes on after one must not use it.
//
// Memory: the mask is not held. Its rows are read a block at a time (about
// a megabyte) and applied as they come; only a file the format's library
// decodes whole (an interlaced PNG, a progressive JPEG, a WebP file) is
// held by the library while it is read.
void applyMaskImage(const std::string& fileName, SamplePair& images);

}  // namespace tint
