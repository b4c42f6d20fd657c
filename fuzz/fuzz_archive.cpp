// A newer backup's manifest record ("file" of Files): the keyed-archive reader, which must
// refuse any bytes cleanly or give a size of at least 0.
#include "FuzzSupport.h"
#include "readers/NewerManifest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString problem;
    const std::optional<NewerManifest::FileRecord> record
        = NewerManifest::parseFileRecord(input, &problem);
    FUZZ_CHECK(record.has_value() == problem.isEmpty());
    if (record)
        FUZZ_CHECK(record->size >= 0);
    return 0;
}
