// The reader of a delivery's signed manifest: whatever the bytes, it either
// refuses them or gives a manifest that it reads back the same from the text
// it was written as.
#include "delivery/DeliveryProof.h"
#include "delivery/Manifest.h"
#include "fuzz/FuzzInput.h"

using namespace upd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(fuzz::Bytes(data, size));
    const auto manifest = ReadManifest(bytes);
    if (!manifest) return 0;
    fuzz::Require(bytes.compare(0, manifest->signedPart.size(), manifest->signedPart) == 0,
                  "the signed part is the start of the manifest");
    const auto body = ManifestBody(manifest->listName, manifest->files, manifest->keyId);
    fuzz::Require(body.has_value() && *body == manifest->signedPart,
                  "a manifest that reads is written back to the same bytes");
    fuzz::Require(*body + SignatureLine(manifest->signature) == bytes, "and so is its signature line");
    for (const auto& file : manifest->files)
        fuzz::Require(SignedFile(*manifest, file.path) != nullptr, "every named file is found by its name");
    return 0;
}
