/*
 * Stores and restores the controller's own record, its inputs, its outputs, the power-system
 * extension and the jar-voltage alarm properties, all in the one file "dranel.d". WriteDranelTo
 * writes a five-segment header and then the objects in a fixed order, clearing each record's
 * update flag as it goes. ReadDranelFrom checks the whole file first, then checks the segment
 * types and reads the objects back in that same order, so the two functions must change together.
 * IsDranelUpdateRequired polls the flags that both sides keep. The Write, Read and Load wrappers
 * bind the stream functions to the file through the shared whole-file helpers.
 */
#include "common/datafile/controller_io_files.h"

#include <cstdio>
#include <cstring>

#include "common/datafile/file_objects.h"
#include "common/db/index_table.h"
#include "common/log/log_queues.h"
#include "common/model/remote_units.h"
#include "common/model/settable_columns.h"
#include "common/property/properties.h"
#include "common/records/battery_records.h"
#include "common/records/common_records.h"
#include "common/records/entity_records.h"
#include "common/records/local_io_records.h"
#include "common/util/date_time.h"
#include "common/util/ticks.h"

using namespace file_objects;

namespace {

// "dranel.d": one the controller record and its measurements' properties (type 17),
// two the inputs 0 and 1 (type 18, version 2; discrete objects before the analog
// one), three the outputs 0 and 1 (type 19), four the power-system extension (type
// 20), five the alarm settings of the eight jar voltages of the small controller
// (type 17 again: they are the controller record's).

constexpr uint32_t kDranelInputSegmentVersion = 2;

}  // namespace

// Returns 1 at the first raised flag it meets, either on a record or, through ListFlagged, on a
// property list at an index; it returns 0 when none is raised. A record array that SegmentAttached
// reports absent is skipped rather than counted as needing a write.
int IsDranelUpdateRequired() {
  const ZulDranelDefs* dranel = ptrZulDranelObjects;
  if (SegmentAttached(dranel) && dranel->usZulDranelUpdateRequired != 0) return 1;
  for (uint16_t k = 0; k < kDranelInputs; ++k) {
    if (SegmentAttached(ptrZulDranelInputObjects) &&
        ptrZulDranelInputObjects[k].usZulDranelUpdateRequired != 0) {
      return 1;
    }
    if (ListFlagged(plDranelInputAnalog, k) || ListFlagged(plDranelInputDiscrete, k)) return 1;
  }
  for (uint16_t k = 0; k < kDranelOutputs; ++k) {
    if (SegmentAttached(ptrZulDranelOutputObjects) &&
        ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired != 0) {
      return 1;
    }
  }
  // The controller's own properties sit at index 0 of their lists, where the writer stores them.
  if (ListFlagged(plDranelAnalog, 0) || ListFlagged(plDranelDiscrete, 0)) return 1;
  if (SegmentAttached(ptrZulPsExtensionsMibObjects) &&
      ptrZulPsExtensionsMibObjects->usZulPsExtUpdateRequired != 0) {
    return 1;
  }
  for (uint16_t k = 0; k < kDranelJarVoltages; ++k) {
    if (ListFlagged(plDranelJarAnalog, k)) return 1;
  }
  return 0;
}

int DoesDranelFileExist() { return NamedFileExists("dranel.d"); }

int WriteDranelTo(ByteSink& out) {
  FileWrite w{out, "WriteDranelFile()"};
  ZulDranelDefs* dranel = ptrZulDranelObjects;
  ZulPsExtensionsMibDefinations* ps = ptrZulPsExtensionsMibObjects;
  if (!SegmentAttached(dranel) || !SegmentAttached(ptrZulDranelInputObjects) ||
      !SegmentAttached(ptrZulDranelOutputObjects) || !SegmentAttached(ps)) {
    return HandleError(-1, "Write Dranel File", "no database", w.function);
  }
  // Zeroing leaves every segment and field not set below at 0; FinishFile receives the same header
  // once every object is written.
  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  // Each segment gives the version, item type, object count and the analog and discrete property
  // counts; the reader uses these counts to know how many property objects follow each record.
  header.segmentOne =
      MakeSegment(1, it_dranelData, 1, ListCount(plDranelAnalog), ListCount(plDranelDiscrete));
  header.segmentTwo = MakeSegment(kDranelInputSegmentVersion, it_dranelInputs, kDranelInputs,
                                  ListCount(plDranelInputAnalog), ListCount(plDranelInputDiscrete));
  header.segmentThree = MakeSegment(1, it_dranelOutputs, kDranelOutputs, 0, 0);
  header.segmentFour = MakeSegment(1, it_psExt, 1, 0, 1);
  // Segment five reuses the controller's item type; the reader finds it by its position and loads
  // the jar properties only when that type matches.
  header.segmentFive =
      MakeSegment(1, it_dranelData, kDranelJarVoltages, ListCount(plDranelJarAnalog), 0);
  WriteHeader(w, &header, "Header write");

  // The flag is cleared before the record is written, so the stored image carries 0 and a later
  // IsDranelUpdateRequired sees no pending write for it.
  dranel->usZulDranelUpdateRequired = 0;
  w.Object(
      MakeObjectHeader(fot_dranelData, kDranelObjectVersion, kDranelStoredBytes, 1, "Dranel Data"),
      dranel, "Write Dranel Data");
  WriteProperties(w, plDranelAnalog, 0);
  WriteProperties(w, plDranelDiscrete, 0);
  // Each input is followed by its discrete and then its analog properties, the reverse of segment
  // one; ReadDranelFrom reads them in the same order.
  for (uint16_t k = 0; k < kDranelInputs; ++k) {
    ptrZulDranelInputObjects[k].usZulDranelUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_dranelInput, kDranelObjectVersion, kDranelInputStoredBytes, k,
                              "Dranel Input"),
             &ptrZulDranelInputObjects[k], "Write Dranel Input");
    WriteProperties(w, plDranelInputDiscrete, k);
    WriteProperties(w, plDranelInputAnalog, k);
  }
  for (uint16_t k = 0; k < kDranelOutputs; ++k) {
    ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_dranelOutput, kDranelObjectVersion, kDranelOutputStoredBytes, k,
                              "Dranel Output"),
             &ptrZulDranelOutputObjects[k], "Write Dranel Output");
  }
  ps->usZulPsExtUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_psExt, kDranelObjectVersion, kPsExtensionStoredBytes, 1,
                            "PS Extension Data"),
           ps, "Write PS Extension Data");
  // The jar voltages have no record objects of their own: only their analog properties, one list
  // index per jar, end the file.
  for (uint16_t k = 0; k < kDranelJarVoltages; ++k) WriteProperties(w, plDranelJarAnalog, k);
  return FinishFile(w, &header, "Header write");
}

int WriteDranelFile() {
  // The second callback raises the controller's update flag again, which keeps
  // IsDranelUpdateRequired at 1 so another write is asked for.
  return WriteWholeFile(
      "dranel.d", "Dranel File Open", "WriteDranelFile()",
      [](ByteSink& out) { return WriteDranelTo(out); },
      [] {
        if (SegmentAttached(ptrZulDranelObjects)) ++ptrZulDranelObjects->usZulDranelUpdateRequired;
      });
}

int ReadDranelFrom(ByteSource& in) {
  FileRead r{in, "ReadDranelFile()", "dranel.d"};
  ZulDranelDefs* dranel = ptrZulDranelObjects;
  ZulPsExtensionsMibDefinations* ps = ptrZulPsExtensionsMibObjects;
  if (!SegmentAttached(dranel) || !SegmentAttached(ptrZulDranelInputObjects) ||
      !SegmentAttached(ptrZulDranelOutputObjects) || !SegmentAttached(ps)) {
    HandleError(-1, "Read Dranel File", "no database", r.function);
    // With no records to load into, the result of NowhereToLoad is returned and the stream is not
    // read.
    return NowhereToLoad();
  }
  // The whole file is checked before anything is copied, so a damaged file leaves every record as
  // it was.
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // Segments one to four must carry their fixed item types; segment five is optional and is
  // checked only where it is read.
  if (header.segmentOne.type != it_dranelData) {
    return HandleError(-1, "Item Type Check", r.Detail("file header"), r.function);
  }
  if (header.segmentTwo.type != it_dranelInputs) {
    return HandleError(-1, "Input Item Type Check", r.Detail("file header"), r.function);
  }
  if (header.segmentThree.type != it_dranelOutputs || header.segmentFour.type != it_psExt) {
    return HandleError(-1, "Output Item Type Check", r.Detail("file header"), r.function);
  }
  ObjectHeader h;
  if (ReadRecordObject(r, fot_dranelData, dranel, kDranelStoredBytes, "Dranel Data Header", &h) !=
          0 ||
      ReadGroupProperties(r, header.segmentOne, plDranelAnalog, plDranelDiscrete, 0) != 0) {
    return -1;
  }
  // A count in the file above the compiled size is capped: a file listing 3 inputs loads 2 when
  // kDranelInputs is 2. A file listing fewer leaves the remaining inputs as they were.
  const int inputs = header.segmentTwo.segmentObjects < kDranelInputs
                         ? header.segmentTwo.segmentObjects
                         : kDranelInputs;
  for (uint16_t k = 0; k < inputs; ++k) {
    char object[32];
    // The name, such as "Dranel Input 0", labels the range messages for this record.
    std::snprintf(object, sizeof(object), "Dranel Input %u", k);
    bool replaced = false;
    // ReadSettableRecord sets replaced when a loaded column was outside its accepted range and the
    // previous value was kept instead.
    if (ReadSettableRecord(r, fot_dranelInput, &ptrZulDranelInputObjects[k],
                           kDranelInputStoredBytes, "Dranel Input Header", &h, object,
                           kDranelInputColumns, &replaced) != 0 ||
        ReadProperties(r, plDranelInputDiscrete, header.segmentTwo.discreteObjects, k) != 0 ||
        ReadProperties(r, plDranelInputAnalog, header.segmentTwo.analogObjects, k) != 0) {
      return -1;
    }
    // A repaired input keeps its flag at 1 so the corrected values are written back; an input that
    // loaded cleanly has its flag cleared.
    ptrZulDranelInputObjects[k].usZulDranelUpdateRequired = replaced ? 1 : 0;
  }
  const int outputs = header.segmentThree.segmentObjects < kDranelOutputs
                          ? header.segmentThree.segmentObjects
                          : kDranelOutputs;
  for (uint16_t k = 0; k < outputs; ++k) {
    char object[32];
    std::snprintf(object, sizeof(object), "Dranel Output %u", k);
    bool replaced = false;
    if (ReadSettableRecord(r, fot_dranelOutput, &ptrZulDranelOutputObjects[k],
                           kDranelOutputStoredBytes, "Dranel Output Header", &h, object,
                           kDranelOutputColumns, &replaced) != 0) {
      return -1;
    }
    ptrZulDranelOutputObjects[k].usZulDranelUpdateRequired = replaced ? 1 : 0;
  }
  // The power-system extension is loaded only when segment four lists an object; it goes through
  // no range check, so its flag is simply cleared.
  if (SegmentInUse(header.segmentFour) && header.segmentFour.segmentObjects > 0) {
    if (ReadRecordObject(r, fot_psExt, ps, kPsExtensionStoredBytes, "PS Extension Header", &h) !=
        0) {
      return -1;
    }
    ps->usZulPsExtUpdateRequired = 0;
  }
  // A file without segment five, or with another type in it, leaves the jar alarm properties
  // untouched.
  if (SegmentInUse(header.segmentFive) && header.segmentFive.type == it_dranelData) {
    const int jars = header.segmentFive.segmentObjects < kDranelJarVoltages
                         ? header.segmentFive.segmentObjects
                         : kDranelJarVoltages;
    for (uint16_t k = 0; k < jars; ++k) {
      if (ReadProperties(r, plDranelJarAnalog, header.segmentFive.analogObjects, k) != 0) return -1;
    }
  }
  // The controller flag is cleared only after every part has loaded; an early -1 leaves it as it
  // was.
  dranel->usZulDranelUpdateRequired = 0;
  return 0;
}

int ReadDranelFile() {
  return ReadWholeFile("dranel.d", "Dranel File Open", "ReadDranelFile()",
                       [](ByteSource& in) { return ReadDranelFrom(in); });
}

// LoadWholeFile passes an int to the reader that this file does not use, hence the ignored
// parameter and the 0.
int LoadDranelFile() {
  const int result = LoadWholeFile(
      "dranel.d", "Dranel File Open", "ReadDranelFile()",
      [](ByteSource& in, int) { return ReadDranelFrom(in); }, 0);
  // Unlike the unit and bank files this one is written only on request: what came
  // from a backup (or the defaults) in place of a damaged file is stored at once, or
  // the next start would find no file and lose it.
  if (DoesDranelFileExist() == 0 && SegmentAttached(ptrZulDranelObjects)) {
    ++ptrZulDranelObjects->usZulDranelUpdateRequired;
  }
  return result;
}
