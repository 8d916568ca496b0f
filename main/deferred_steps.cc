/*
 * Empty bodies for the start and loop steps declared in deferred_steps.h, so that main can call
 * each one in its fixed place. The functions that return a value give a fixed answer: the string,
 * virtual-string, MAC and misc data reads report -1, the misc data write reports 0, the misc data
 * file is said to exist, no update is required, and no string is discharging.
 */
#include "main/deferred_steps.h"

void InitHardwareBlocks() {}
void ReleaseHardwareBlocks() {}
void SetPbusLed(int) {}
void SetAlarmLed(int) {}
void SetUsbLed(int) {}
void LedLampTest() {}
void InitEthernetMac() {}
// With -1 the caller receives no MAC bytes from this step, whatever the buffer and length.
int ReadMacAddress(uint8_t*, int) { return -1; }
void ApplyMacAddress(const uint8_t*) {}
void BringUpIpv6() {}
void BringUpIpv4() {}
void CheckEth0Address() {}
void ApplyTimezone() {}
void ApplyPendingIpv4Changes() {}
void RewriteResolverAndInterfaces() {}
int ReadMiscDataFile() { return -1; }
int WriteMiscDataFile() { return 0; }
bool MiscDataFileExists() { return true; }
int IsMiscDataUpdateRequired() { return 0; }
int ReadStringFile(int) { return -1; }
int ReadVirtualStringFile(int) { return -1; }
void BackupAndDeleteAllDataFiles() {}
void WriteChangedStringFiles() {}
void WriteChangedVirtualStringFiles() {}
void ReadControllerIoFile() {}
void ReadRemoteUnitFiles() {}
void ReadBankFiles() {}
void WriteControllerAndRemoteUnitFiles() {}
void WriteBankFiles() {}
void InitMaintenanceMode() {}
void UpdateMaintenanceMode() {}
void InitUploadContext() {}
void RegisterWithFirmwareServer() {}
void RunProcessMonitor() {}
void RunThermalGroupSystemTask() {}
void LoadPendingSetupFile() {}
void ReadControllerInputs() {}
void ReadExternalSensors() {}
void EstimateBankRunTimes() {}
void EveryTenthSecond() {}
bool AnyStringDischarging() { return false; }
