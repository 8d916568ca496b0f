// main's supervision duties: the process monitor, maintenance mode, the firmware
// server's registration and the firmware-upload context.
#pragma once

struct UploadContext;

// Maintenance mode bookkeeping at start and every sixth pass.
void InitMaintenanceMode();
void UpdateMaintenanceMode();

// Sets the upload context up for the outside firmware uploader, unless it already is.
void UploadInit(UploadContext* context);
void InitUploadContext();

// Announces the controller to the firmware server when due (every sixth pass).
void RegisterWithFirmwareServer();

// One step of the process monitor per pass; a stopped process restarts the controller.
void RunProcessMonitor();

// Asks for a controller restart, which the reboot countdown of the loop carries out.
void RestartTQ7();
