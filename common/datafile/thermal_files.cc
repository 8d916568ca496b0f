/*
 * Saves the thermal-group feature's model records to data files and restores them: one system
 * file, plus one file per group that holds the group record and its probes. Writing builds a
 * zeroed header with one segment descriptor per object kind, clears each record's update flag,
 * then writes each record object followed by its property lists, and hands the header to
 * FinishFile. The *File wrappers pass that writer to WriteWholeFile together with a callback that
 * raises the record's flag again. Reading checks the whole file, the segment types, and each
 * object's id and kind before it creates the group or probe and loads the payload and properties.
 * IsGroupUpdateRequired and WriteAllThermalinkFiles decide which files each main pass writes.
 */
#include "common/datafile/thermal_files.h"

#include <cstdio>
#include <cstring>

#include "common/datafile/file_objects.h"
#include "common/db/index_table.h"
#include "common/model/thermal_groups.h"
#include "common/records/common_records.h"
#include "common/records/thermal_records.h"

using namespace file_objects;

namespace {

// "thermalink.d": segment one the system (type 12: 1 record, 0 analog, 1 discrete).
// "group%d.d": segment one the group (type 13: 1 record, 1 analog, 4 discrete),
// segment two the probes (type 14, one member per probe present: 2 analog, 1
// discrete each). Group objects carry the group number, probe objects the probe's.
constexpr const char* kSystemFileName = "thermalink.d";
// Property counts per object for the segment descriptors. The reader takes its counts from the
// file's segment, not from these constants.
constexpr uint16_t kGroupAnalog = 1;
constexpr uint16_t kGroupDiscrete = 4;
constexpr uint16_t kProbeAnalog = 2;
constexpr uint16_t kProbeDiscrete = 1;
// The same constants give the stored length written for each object and the length the reader
// checks for, so changing one changes the file format.
static_assert(kThermalSystemStoredBytes == 64 && kThermalGroupStoredBytes == 100 &&
                  kThermalTemperatureStoredBytes == 64,
              "stored lengths of the thermal-file objects");

// Running total of files written across passes. It only feeds the log lines.
uint32_t g_thermalUpdates = 0;

// Gates the group files only; WriteAllThermalinkFiles still writes the system file when this is
// false.
bool Enabled() { return CheckIfThermalinkActivated() == 1; }

// False for a group outside kThermalGroupFirst..kThermalGroupLast, or when the name would be cut
// short by the buffer; group 3 gives "group3.d".
bool GroupFileName(int group, char* name, size_t size) {
  if (group < kThermalGroupFirst || group > kThermalGroupLast) return false;
  return std::snprintf(name, size, "group%d.d", group) < static_cast<int>(size);
}

// An unattached property segment never asks for a write. The row is not range-checked here.
bool Flagged(AnalogProperties* const* array, uint16_t row) {
  return SegmentAttached(*array) && (*array)[row].usUpdateRequired != 0;
}

bool Flagged(DiscreteProperties* const* array, uint16_t row) {
  return SegmentAttached(*array) && (*array)[row].usUpdateRequired != 0;
}

// Becomes segmentTwo's object count, so it must match the probe objects WriteThermalinkGroupTo
// writes. Both test ThermalTemperatureOf for null; probes 1 and 4 present give 2.
int ProbeCount(int group) {
  int probes = 0;
  for (int m = 1; m <= kThermalProbes; ++m) probes += ThermalTemperatureOf(group, m) != nullptr;
  return probes;
}

}  // namespace

// 1 only when the nonvolatile segment is attached and holds exactly kThermalinkActivated; any
// other value counts as off.
int CheckIfThermalinkActivated() {
  return SegmentAttached(ptrCommonNonvolatileMemory) &&
                 ptrCommonNonvolatileMemory->usThermalinkActivated == kThermalinkActivated
             ? 1
             : 0;
}

// ================================================================= system file

int WriteThermalinkSystemTo(ByteSink& out) {
  FileWrite w{out, "WriteThermalinkSystemFile()"};
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  // Without a system record nothing is written and -1 is returned.
  if (system == nullptr) return HandleError(-1, "System Find", " ", w.function);
  DataFileHeader header;
  // Zeroed so the unused third segment stays at length 0.
  std::memset(&header, 0, sizeof(header));
  header.segmentOne = MakeSegment(1, it_thermalinkSys, 1, 0, ListCount(plThermalSystemDiscrete));
  // The header goes out first, and the same struct is handed to FinishFile at the end.
  WriteHeader(w, &header, "Header write");
  // Cleared before the record is copied, so the stored record carries 0 and a load brings back no
  // pending write.
  system->usZulThermalinkUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_thermalinkSys, kThermalObjectVersion, kThermalSystemStoredBytes, 1,
                            "Thermalink System"),
           system, "Write Thermalink System Data");
  // The system has a single row, 0.
  WriteProperties(w, plThermalSystemDiscrete, 0);
  return FinishFile(w, &header, "Header write");
}

int ReadThermalinkSystemFrom(ByteSource& in) {
  FileRead r{in, "ReadThermalinkSystemFile()", kSystemFileName};
  // The whole file is checked before any field is parsed.
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // A group file offered as the system file fails here.
  if (header.segmentOne.type != it_thermalinkSys) {
    return HandleError(-1, "Header Type", r.Detail("file header"), r.function);
  }
  ZulThermalinkSystemDefinations* system = ThermalSystem();
  if (system == nullptr) {
    HandleError(-1, "System Find", " ", r.function);
    return NowhereToLoad();
  }
  ObjectHeader h;
  if (ReadRecordObject(r, fot_thermalinkSys, system, kThermalSystemStoredBytes,
                       "Thermalink System Data Header", &h) != 0) {
    return -1;
  }
  // When the status property is attached but not yet ready, the system status is published before
  // its properties are read.
  if (SegmentAttached(ptrZulThermalinkSystemStatusDP) &&
      ptrZulThermalinkSystemStatusDP->usInitialized != kDiscretePropertyReady) {
    PublishThermalSystemStatus();
  }
  // The discrete count comes from the file's segment descriptor.
  if (ReadProperties(r, plThermalSystemDiscrete, header.segmentOne.discreteObjects, 0) != 0) {
    return -1;
  }
  // Cleared after the load so that loading alone does not trigger a rewrite on the next pass.
  system->usZulThermalinkUpdateRequired = 0;
  return 0;
}

int WriteThermalinkSystemFile() {
  return WriteWholeFile(
      kSystemFileName, "Thermalink File Open", "WriteThermalinkSystemFile()",
      [](ByteSink& out) { return WriteThermalinkSystemTo(out); },
      [] {
        // Raises the system record's flag again through the callback given to WriteWholeFile.
        ZulThermalinkSystemDefinations* system = ThermalSystem();
        if (system != nullptr) ++system->usZulThermalinkUpdateRequired;
      });
}

int ReadThermalinkSystemFile() {
  return LoadWholeFile(
      kSystemFileName, "Thermalink File Open", "ReadThermalinkSystemFile()",
      [](ByteSource& in, int) { return ReadThermalinkSystemFrom(in); }, 0);
}

int DoesThermalinkFileExist() { return NamedFileExists(kSystemFileName); }

// ================================================================= group files

int WriteThermalinkGroupTo(ByteSink& out, int group) {
  FileWrite w{out, "WriteThermalinkGroupFile()"};
  // The row is looked up before the null check; only the property writes use it.
  const uint16_t row = ThermalGroupRowOf(group);
  ZulThermalinkGroupDefinations* record = ThermalGroupOf(group);
  if (record == nullptr) return HandleError(-1, "Group Find", " ", w.function);
  DataFileHeader header;
  std::memset(&header, 0, sizeof(header));
  header.segmentOne = MakeSegment(1, it_thermalinkGroup, 1, kGroupAnalog, kGroupDiscrete);
  // One member per probe present, not kThermalProbes.
  header.segmentTwo = MakeSegment(1, it_thermalinkTemp, static_cast<uint16_t>(ProbeCount(group)),
                                  kProbeAnalog, kProbeDiscrete);
  WriteHeader(w, &header, "Header write");
  // Same as for the system record: the flag is cleared before the copy, so the stored record holds
  // 0.
  record->usZulThermalinkGroupUpdateRequired = 0;
  w.Object(MakeObjectHeader(fot_thermalinkGroup, kThermalObjectVersion, kThermalGroupStoredBytes,
                            static_cast<uint32_t>(group), "Thermalink Group"),
           record, "Write Thermalink Group Data");
  WriteProperties(w, plThermalGroupAnalog, row);
  WriteProperties(w, plThermalGroupDiscrete, row);
  // Probes go out in number order and absent ones are skipped. Each object's id is the probe
  // number m, which is how the reader maps it back.
  for (int m = 1; m <= kThermalProbes; ++m) {
    const uint16_t probeRow = ThermalTemperatureRowOf(group, m);
    ZulThermalinkTemperatureDefinations* probe = ThermalTemperatureOf(group, m);
    if (probe == nullptr) continue;
    probe->usZulThermalinkTemperatureUpdateRequired = 0;
    w.Object(MakeObjectHeader(fot_thermalinkTempMeas, kThermalObjectVersion,
                              kThermalTemperatureStoredBytes, static_cast<uint32_t>(m),
                              "Thermalink Temp Measurement"),
             probe, "Write Thermalink Temp Data");
    WriteProperties(w, plThermalTemperatureAnalog, probeRow);
    WriteProperties(w, plThermalTemperatureDiscrete, probeRow);
  }
  return FinishFile(w, &header, "Header write");
}

int ReadThermalinkGroupFrom(ByteSource& in, int group) {
  char name[32];
  if (!GroupFileName(group, name, sizeof(name))) {
    return HandleError(-1, "Group Number", " ", "ReadThermalinkGroupFile()");
  }
  FileRead r{in, "ReadThermalinkGroupFile()", name};
  if (CheckWholeFile(r, "Header Read") != 0) return -1;
  DataFileHeader header;
  if (ReadHeader(r, &header, "Header Read") != 0) return -1;
  // A file claiming more probes than kThermalProbes is refused before any object is read.
  if (header.segmentOne.type != it_thermalinkGroup || header.segmentTwo.type != it_thermalinkTemp ||
      header.segmentTwo.segmentObjects > kThermalProbes) {
    return HandleError(-1, "Header Type", r.Detail("file header"), r.function);
  }
  ObjectHeader h;
  if (ReadHeaderOf(r, &h, "Group Header") != 0) return -1;
  // The id must be the group number, so reading group 1's file as group 3 fails before group 3 is
  // created.
  if (h.objectId != static_cast<uint32_t>(group)) {
    return HandleError(-1, "Header objectId", r.Detail(h), r.function);
  }
  // The object is checked before CreateThermalinkGroup, so a bad header creates no group.
  if (CheckObject(r, h, fot_thermalinkGroup, kThermalGroupStoredBytes) != 0) return -1;
  // The zero arguments are placeholders; the payload read next overwrites the record with the
  // file's values.
  const uint16_t row = CreateThermalinkGroup(group, 0, 0);
  ZulThermalinkGroupDefinations* record = ThermalGroupOf(group);
  if (row == kNoValue || record == nullptr) {
    HandleError(-1, "Create", r.Detail(h), r.function);
    return NowhereToLoad();
  }
  if (ReadPayload(r, h, record) != 0) return -1;
  if (ReadGroupProperties(r, header.segmentOne, plThermalGroupAnalog, plThermalGroupDiscrete,
                          row) != 0) {
    return -1;
  }
  // The loop count comes from the file, and each probe's number comes from its own object header.
  for (int n = 0; n < header.segmentTwo.segmentObjects; ++n) {
    if (ReadHeaderOf(r, &h, "Probe Header") != 0) return -1;
    const int m = static_cast<int>(h.objectId);
    // The probe number is range-checked before CreateTemp runs.
    if (m < 1 || m > kThermalProbes)
      return HandleError(-1, "Header objectId", r.Detail(h), r.function);
    if (CheckObject(r, h, fot_thermalinkTempMeas, kThermalTemperatureStoredBytes) != 0) return -1;
    const uint16_t probeRow = CreateTemp(group, m, 0, 0);
    ZulThermalinkTemperatureDefinations* probe = ThermalTemperatureOf(group, m);
    if (probeRow == kNoValue || probe == nullptr) {
      HandleError(-1, "Create", r.Detail(h), r.function);
      return NowhereToLoad();
    }
    if (ReadPayload(r, h, probe) != 0) return -1;
    if (ReadGroupProperties(r, header.segmentTwo, plThermalTemperatureAnalog,
                            plThermalTemperatureDiscrete, probeRow) != 0) {
      return -1;
    }
    // Cleared after the payload, so the load itself leaves no write pending.
    probe->usZulThermalinkTemperatureUpdateRequired = 0;
    SetupTemperatureSensor(probeRow);
  }
  // The ambient sensor is set up after all probes have been loaded, each probe's sensor after its
  // own properties.
  SetupAmbientTemperatureSensor(row);
  record->usZulThermalinkGroupUpdateRequired = 0;
  return 0;
}

int WriteThermalinkGroupFile(int group) {
  char name[32];
  // An invalid group returns -1 without touching the disk.
  if (!GroupFileName(group, name, sizeof(name))) return -1;
  return WriteWholeFile(
      name, "Group File Open", "WriteThermalinkGroupFile()",
      [group](ByteSink& out) { return WriteThermalinkGroupTo(out, group); },
      [group] {
        ZulThermalinkGroupDefinations* record = ThermalGroupOf(group);
        // Raises the group's flag again through the callback given to WriteWholeFile.
        if (record != nullptr) ++record->usZulThermalinkGroupUpdateRequired;
      });
}

int ReadThermalinkGroupFile(int group) {
  char name[32];
  if (!GroupFileName(group, name, sizeof(name))) return -1;
  // The group number is forwarded as the reader's int argument.
  return LoadWholeFile(name, "Group File Open", "ReadThermalinkGroupFile()",
                       ReadThermalinkGroupFrom, group);
}

int DoesGroupFileExist(int group) {
  char name[32];
  // An out-of-range group reports 0.
  return GroupFileName(group, name, sizeof(name)) ? NamedFileExists(name) : 0;
}

int IsGroupUpdateRequired(int group) {
  const uint16_t row = ThermalGroupRowOf(group);
  const ZulThermalinkGroupDefinations* g = ThermalGroupOf(group);
  if (g == nullptr) return 0;
  // A group with enable value 2 asks for a write only through its own flag; flagged properties
  // alone do not count (see the test).
  if (g->ucZulThermalinkGroupEnable == 2 && g->usZulThermalinkGroupUpdateRequired == 0) return 0;
  // A group that is not ready, or not ready for this power cycle, never asks for a write.
  if (g->usInitialized != kThermalGroupReady || g->usPwrUpInitialized != kThermalGroupReady)
    return 0;
  if (g->usZulThermalinkGroupUpdateRequired != 0 ||
      Flagged(&ptrZulThermalinkGroupAmbientTemperatureAP, row) ||
      Flagged(&ptrZulThermalinkGroupAmbientSensorStatusDP, row) ||
      Flagged(&ptrZulThermalinkGroupCriticalEventStatusDP, row) ||
      Flagged(&ptrZulThermalinkGroupThermalRunawayStatusDP, row) ||
      Flagged(&ptrZulThermalinkGroupBatteryAgingStatusDP, row)) {
    return 1;
  }
  // Each probe that is present is checked next, with any one flag being enough.
  for (int m = 1; m <= kThermalProbes; ++m) {
    const uint16_t probeRow = ThermalTemperatureRowOf(group, m);
    const ZulThermalinkTemperatureDefinations* t = ThermalTemperatureOf(group, m);
    if (t == nullptr) continue;
    if (t->usZulThermalinkTemperatureUpdateRequired != 0 ||
        Flagged(&ptrZulThermalinkTemperatureAP, probeRow) ||
        Flagged(&ptrZulThermalinkTemperatureDeltaAP, probeRow) ||
        Flagged(&ptrZulThermalinkTemperatureSensorStatusDP, probeRow)) {
      return 1;
    }
  }
  return 0;
}

void ReadAllThermalinkFiles() {
  // Nothing is read while the feature is off.
  if (!Enabled()) return;
  ReadThermalinkSystemFile();
  for (int g = kThermalGroupFirst; g <= kThermalGroupLast; ++g) ReadThermalinkGroupFile(g);
  // The indexes are sorted once, after every group and probe has been created.
  SortUsingHash(ptrZulThermalinkGroupIndex);
  SortUsingHash(ptrZulThermalinkTemperatureIndex);
}

int WriteAllThermalinkFiles() {
  int written = 0;
  const ZulThermalinkSystemDefinations* system = ThermalSystem();
  // The system file needs a ready record plus its own flag, a flagged status property, or no file
  // yet.
  if (system != nullptr && system->usInitialized == kThermalSystemReady &&
      (system->usZulThermalinkUpdateRequired != 0 || Flagged(&ptrZulThermalinkSystemStatusDP, 0) ||
       DoesThermalinkFileExist() == 0)) {
    if (WriteThermalinkSystemFile() == 0) {
      ++written;
      std::printf("WriteAllThermalinkFiles() Update system file, total updates %u\n\r",
                  ++g_thermalUpdates);
    }
  }
  if (!Enabled()) return written;
  for (int g = kThermalGroupFirst; g <= kThermalGroupLast; ++g) {
    if (ThermalGroupOf(g) == nullptr) continue;
    // An existing group whose file exists and has nothing to write is skipped, so a missing file
    // is always written.
    if (DoesGroupFileExist(g) != 0 && IsGroupUpdateRequired(g) == 0) continue;
    // A failed write is not counted; the group still asks for a write on the next pass.
    if (WriteThermalinkGroupFile(g) != 0) continue;
    ++written;
    std::printf("WriteAllThermalinkFiles() Update group %d file, total updates %u\n\r", g,
                ++g_thermalUpdates);
  }
  return written;
}
