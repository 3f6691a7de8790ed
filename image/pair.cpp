#include "image/pair.h"

#include "frame/frame.h"
#include "image/bmp.h"

namespace tint {

ImagePair readImagePair(const std::string& referenceName, const std::string& objectName) {
  ImagePair pair;
  ByteImage& ref = pair.reference;
  ByteImage& obj = pair.object;
  guarded(referenceName, Access::Read, [&] { readBmp(referenceName, ref.red, ref.green, ref.blue); });
  guarded(objectName, Access::Read, [&] {
    readBmp(objectName, obj.red, obj.green, obj.blue);
    if (obj.height() < ref.height() || obj.width() < ref.width()) throw Refused(Refusal::SmallerThanReference);
  });
  return pair;
}

}  // namespace tint
