/*
 * Plays the jar sensors on each port and the P-Bus units beside them. AnswerFrame takes one
 * request already checked by FrameAssembler::Push and answers on the selected port from the
 * addressed sensor: by its assigned number for measurements, LED, calibration, equalizing and
 * admittance, by the low 16 bits of its serial for number assignment, and by its position in the
 * string for low-voltage steps; the port's injected fault is then applied to the reply. A sensor
 * is reachable by number only once an assign has given it a nonzero number, and a reset clears
 * every number on the port. ParsePlantDescription builds a whole Plant from text, LoadPlantFile
 * reads that text from a file, and DefaultPlant gives the plant used without one.
 */
#include "sim/plant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/wire.h"

namespace sim {
namespace {

// How a sensor of each jar type scales its readings: full scales of the jar voltage
// (mV per 1024 counts), the temperature ((counts * scale / 1024) - 50 degC) and the
// string voltage (0.1 V per 10240 counts, offset 5), and the versions it reports.
struct TypeScale {
  uint8_t jarType;
  uint8_t hardwareVersion;
  uint8_t firmwareVersion;
  double voltFullScale;
  double tempFullScale;
  double stringFullScale;
};
constexpr TypeScale kScales[] = {
    {12, 98, 0x21, 16000, 500, 6700}, {2, 96, 0x21, 3000, 300, 6900},
    {6, 101, 0x21, 8400, 300, 8400},  {4, 100, 0x21, 5045, 300, 6900},
    {16, 118, 0x21, 21500, 500, 21500}, {1, 145, 0x21, 3000, 300, 3000},
    {3, 100, 0x21, 3000, 300, 6900},
};

// An unknown jar type falls back to the first entry, type 12.
const TypeScale& ScaleOf(uint8_t jarType) {
  for (const TypeScale& s : kScales) {
    if (s.jarType == jarType) return s;
  }
  return kScales[0];
}

uint16_t Clamp16(double value) {
  if (value < 0) return 0;
  if (value > 65535) return 65535;
  return static_cast<uint16_t>(std::lround(value));
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xFF);
}

// Sums installed sensors only; silent ones still count, missing ones do not.
double StringVolts(const Port& port) {
  double total = 0;
  for (int i = 0; i < port.sensorCount; ++i) {
    if (port.sensors[i].installed) total += port.sensors[i].volts;
  }
  return total;
}

// Finishes a reply of `body` bytes with its trailer.
void Seal(Reply* reply, size_t body) {
  // Sensor replies end in the 16-bit byte sum of the body, big-endian, with no end byte, unlike
  // P-Bus replies.
  Put16(&reply->bytes[body], ByteSum(reply->bytes, body));
  reply->length = body + 2;
}

bool Answers(const Sensor& s) { return s.installed && !s.silent; }

Sensor* ByNumber(Port* port, uint8_t number) {
  for (int i = 0; i < port->sensorCount; ++i) {
    Sensor& s = port->sensors[i];
    // Number 0 means unnumbered and never matches; with duplicate numbers the first by position
    // answers.
    if (s.installed && s.number == number && number != 0) return &s;
  }
  return nullptr;
}

void MeasurementBody(const Port& port, const Sensor& s, const uint8_t* frame, Reply* reply) {
  const TypeScale& scale = ScaleOf(s.jarType);
  uint8_t* b = reply->bytes;
  b[0] = s.number;
  b[1] = s.firmwareVersion;
  // String and command bytes are echoed from the request.
  b[2] = frame[kAtString];
  b[3] = frame[kAtCommand];
  b[4] = s.jarType;
  b[5] = s.electrolyte;
  // On the default high-voltage port (type 12, scales 500 and 16000): 25 degC is 75 × 1024 / 500 =
  // 153.6, sent as 154, and 13.5 V is 13500 × 1024 / 16000 = 864.
  Put16(&b[6], Clamp16((s.celsius + 50.0) * 1024.0 / scale.tempFullScale));
  Put16(&b[8], Clamp16(s.volts * 1000.0 * 1024.0 / scale.voltFullScale));
  // Every installed jar of the port counts: 40 × 13.5 = 540 V gives (5400 - 5) × 10240 / 6700 =
  // 8245.49, sent as 8245.
  Put16(&b[10], Clamp16((StringVolts(port) * 10.0 - 5.0) * 10240.0 / scale.stringFullScale));
  Seal(reply, kMeasurementBytes);
}

// Low-voltage positions: the cell whose span (from its negative to its positive
// terminal, potentials in 0.1 V from the string's negative end) holds the reference.
Sensor* LvSensorAt(Port* port, int reference, int* potential) {
  // Walks down from the string's positive end, sensor 0 spanning the top. With 24 jars of 2.25 V
  // the top is 540: sensor 0 spans (517.5, 540], so reference 530 finds it with potential 540, and
  // reference 517 finds sensor 1 with potential lround(517.5) = 518.
  double top = StringVolts(*port) * 10.0;
  for (int i = 0; i < port->sensorCount; ++i) {
    Sensor& s = port->sensors[i];
    // Missing sensors take no span, matching StringVolts.
    if (!s.installed) continue;
    double bottom = top - s.volts * 10.0;
    if (reference > bottom && reference <= top) {
      *potential = static_cast<int>(std::lround(top));
      return &s;
    }
    top = bottom;
  }
  // References at or below the string's negative end, or above its top, find no sensor.
  return nullptr;
}

}  // namespace

uint16_t ByteSum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

void InitSensor(Sensor* sensor, uint8_t jarType, double volts, uint32_t serial) {
  std::memset(sensor, 0, sizeof *sensor);
  const TypeScale& scale = ScaleOf(jarType);
  sensor->installed = true;
  // Serials keep 24 bits, the three bytes that identify and assign replies carry.
  sensor->serial = serial & 0xFFFFFF;
  sensor->hardwareVersion = scale.hardwareVersion;
  // Versions come from the jar type's scale entry; the memset leaves number 0, so a new sensor
  // starts unnumbered.
  sensor->firmwareVersion = scale.firmwareVersion;
  sensor->jarType = jarType;
  sensor->volts = volts;
  sensor->celsius = 25.0;
  sensor->siemens = jarType >= 7 ? 1500.0 : 3000.0;
  sensor->electrolyte = 1;  // the probe reads "level good"
  sensor->led = 1;
  sensor->equalizeStatus = 1;
}

void DefaultPlant(Plant* plant) {
  std::memset(plant, 0, sizeof *plant);
  Port& hv = plant->ports[0];
  hv.present = true;
  hv.family = Family::kHighVoltage;
  hv.sensorCount = 40;
  // Serials step by 7 from 0x4A1001, so over 40 jars their low 16 bits stay distinct and
  // kAssignNumber matches exactly one sensor.
  for (int i = 0; i < hv.sensorCount; ++i) InitSensor(&hv.sensors[i], 12, 13.5, 0x4A1001 + i * 7);
  Port& lv = plant->ports[1];
  lv.present = true;
  lv.family = Family::kLowVoltage;
  lv.sensorCount = 24;
  // Low-voltage sensors are found by position, never by serial, and get serial 0.
  for (int i = 0; i < lv.sensorCount; ++i) InitSensor(&lv.sensors[i], 2, 2.25, 0);
  plant->identifyOrder = IdentifyOrder::kOrdered;
  // One current unit per port.
  DefaultPbusUnits(&plant->pbus, kPorts);
}

Sensor* FindSensor(Plant* plant, int port, int jar) {
  // `jar` is tried first as an assigned number, then as a 1-based position, so a sensor numbered 3
  // is returned for jar 3 wherever it sits.
  if (port < 1 || port > kPorts || jar < 1) return nullptr;
  Port* p = &plant->ports[port - 1];
  if (jar <= 255) {
    Sensor* numbered = ByNumber(p, static_cast<uint8_t>(jar));
    if (numbered != nullptr) return numbered;
  }
  if (jar > p->sensorCount) return nullptr;
  return &p->sensors[jar - 1];
}

void AnswerFrame(Plant* plant, int selectedPort, const uint8_t* frame, size_t length,
                 std::mt19937* random, Reply* reply) {
  reply->length = 0;
  reply->delayMs = 0;
  // Counted before any check, unanswered requests included.
  plant->requests++;
  // A frame too short to hold the command byte, or an invalid port, gets no reply.
  if (length <= kAtCommand || selectedPort < 1 || selectedPort > kPorts) return;
  Port* port = &plant->ports[selectedPort - 1];
  if (!port->present || port->shorted) return;
  const uint8_t string = frame[kAtString];
  const uint8_t command = frame[kAtCommand];
  // The data byte is read only if one sits before the trailer; otherwise it is taken as 0.
  const uint8_t data = length > kAtData + kTrailerBytes ? frame[kAtData] : 0;

  // The reset broadcast is the only request acted on without the string byte naming this port; it
  // clears the numbers on the selected port and sends nothing.
  if (command == kResetAll && string == kResetEveryString) {  // every sensor forgets its number
    for (int i = 0; i < port->sensorCount; ++i) port->sensors[i].number = 0;
    return;
  }
  // Every other request must carry this port's number in the string byte.
  if (string != selectedPort) return;

  switch (command) {
    case kReadMeasurements:
    case kSetLed:
    case kCalibrateElectrolyte: {
      // All three commands answer with a measurement, after setting the LED to the data byte or
      // counting a calibration.
      Sensor* s = ByNumber(port, frame[kAtAddressLow]);
      if (s == nullptr || !Answers(*s)) return;
      if (command == kSetLed) s->led = data;
      if (command == kCalibrateElectrolyte) s->electrolyteCalibrations++;
      MeasurementBody(*port, *s, frame, reply);
      break;
    }
    case kStartEqualize:
    case kStopEqualize:
    case kEqualizeStatus: {
      Sensor* s = ByNumber(port, frame[kAtAddressLow]);
      if (s == nullptr || !Answers(*s)) return;
      // Start takes the current from the data byte and, when two more bytes follow it, a
      // big-endian value; without them the previous value stays.
      if (command == kStartEqualize) {
        s->equalizeStatus = 2;
        s->equalizeStarts++;
        s->equalizeCurrent = data;
        if (length >= kAtData + 3 + kTrailerBytes)
          s->equalizeValue = static_cast<uint16_t>(frame[kAtData + 1] << 8 | frame[kAtData + 2]);
      }
      if (command == kStopEqualize) {
        s->equalizeStatus = 1;
        s->equalizeStops++;
        s->equalizeCurrent = 0;
      }
      // Equalize replies have the measurement's size but carry only the status in byte 6; the rest
      // stays zero.
      std::memset(reply->bytes, 0, kMeasurementBytes);
      reply->bytes[0] = s->number;
      reply->bytes[1] = s->firmwareVersion;
      reply->bytes[2] = string;
      reply->bytes[3] = command;
      reply->bytes[4] = s->jarType;
      reply->bytes[6] = s->equalizeStatus;
      Seal(reply, kMeasurementBytes);
      break;
    }
    case kAdmittanceStep: {
      Sensor* s = ByNumber(port, frame[kAtAddressLow]);
      if (s == nullptr || !Answers(*s)) return;
      std::memset(reply->bytes, 0, kMeasurementBytes);
      reply->bytes[0] = s->number;
      reply->bytes[1] = s->firmwareVersion;
      reply->bytes[2] = string;
      reply->bytes[3] = command;
      reply->bytes[4] = s->jarType;
      // Data 3 fetches a result; any other data byte counts as a start and gets a reply that is
      // zero after the jar type.
      if (data == 3) s->admittanceFetches++;
      else s->admittanceStarts++;
      if (data == 3) {
        // admittance = K * V / (A - contact); contact 17 counts on 2 V cells.
        const double kConstant = 250, kVoltageCount = 1000;
        const double contact = s->jarType == 2 ? 17 : 0;
        // Counts are 250 × 1000 / siemens plus the contact offset, capped at 1024, which
        // admittance 0 also gives: 2 V jars at the default 3000 give 83.3 + 17 = 100.3, sent as
        // 100; type 12 jars at 1500 give 166.7, sent as 167.
        double counts = s->siemens > 0 ? kConstant * kVoltageCount / s->siemens + contact : 1024;
        if (counts > 1024) counts = 1024;
        Put16(&reply->bytes[6], static_cast<uint16_t>(kConstant));
        Put16(&reply->bytes[8], static_cast<uint16_t>(kVoltageCount));
        Put16(&reply->bytes[10], Clamp16(counts));
      }
      Seal(reply, kMeasurementBytes);
      break;
    }
    case kIdentify: {
      // Only high-voltage ports answer, and only to an identify sent to address 0.
      if (port->family != Family::kHighVoltage || frame[kAtAddressLow] != 0) return;
      Sensor* candidates[kMaxSensorsPerPort];
      int count = 0;
      for (int i = 0; i < port->sensorCount; ++i) {
        Sensor& s = port->sensors[i];
        // Only unnumbered sensors take part, so a sensor drops out once it has been given a
        // number.
        if (Answers(s) && s.number == 0) candidates[count++] = &s;
      }
      if (count == 0) return;
      Sensor* s = candidates[0];
      // Ordered mode gives the first unnumbered sensor by position; other modes pick one at
      // random.
      if (plant->identifyOrder != IdentifyOrder::kOrdered) {
        s = candidates[std::uniform_int_distribution<int>(0, count - 1)(*random)];
      }
      std::memset(reply->bytes, 0, kIdentifyBytes);
      reply->bytes[3] = s->hardwareVersion;
      reply->bytes[4] = s->jarType;
      // The 24-bit serial goes out big-endian in bytes 7 to 9; kAssignNumber then matches its low
      // 16 bits.
      reply->bytes[7] = static_cast<uint8_t>(s->serial >> 16);
      reply->bytes[8] = static_cast<uint8_t>(s->serial >> 8);
      reply->bytes[9] = static_cast<uint8_t>(s->serial);
      Seal(reply, kIdentifyBytes);
      // Several unaddressed sensors answering at once garble each other half the time.
      if (plant->identifyOrder == IdentifyOrder::kCollide && count > 1 &&
          std::uniform_int_distribution<int>(0, 1)(*random) == 0) {
        // The change comes after sealing, so the reply's checksum no longer matches.
        reply->bytes[8] ^= 0x5A;
      }
      break;
    }
    case kAssignNumber: {
      if (port->family != Family::kHighVoltage) return;
      // The two address bytes carry the low 16 bits of the target's serial, big-endian.
      const uint16_t low =
          static_cast<uint16_t>((frame[kAtAddressHigh] << 8) | frame[kAtAddressLow]);
      for (int i = 0; i < port->sensorCount; ++i) {
        Sensor& s = port->sensors[i];
        if (!Answers(s) || (s.serial & 0xFFFF) != low) continue;
        // Only the first answering sensor with those bits takes the number; data 0 makes it
        // unnumbered again.
        s.number = data;
        std::memset(reply->bytes, 0, kAssignBytes);
        reply->bytes[0] = s.number;
        reply->bytes[1] = static_cast<uint8_t>(s.serial >> 16);
        reply->bytes[2] = static_cast<uint8_t>(s.serial >> 8);
        reply->bytes[3] = static_cast<uint8_t>(s.serial);
        reply->bytes[4] = s.jarType;
        reply->bytes[5] = command;
        Seal(reply, kAssignBytes);
        return;
      }
      // No sensor matched: the reply length is still 0, so nothing is sent and no fault count is
      // spent.
      break;
    }
    case kLowVoltageStep: {
      if (port->family != Family::kLowVoltage) return;
      // Big-endian reference, mapped by LvSensorAt to the sensor whose span holds it.
      const int reference = (frame[kAtAddressHigh] << 8) | frame[kAtAddressLow];
      int potential = 0;
      Sensor* s = LvSensorAt(port, reference, &potential);
      if (s == nullptr || !Answers(*s)) return;
      if (data != 0) {  // assign: no reply
        s->number = data;
        return;
      }
      // A query is answered only by an unnumbered sensor; once numbered it stays silent here.
      if (s->number != 0) return;
      reply->bytes[0] = string;
      reply->bytes[1] = 0;
      reply->bytes[2] = s->hardwareVersion;
      reply->bytes[3] = s->jarType;
      // The potential is sent as a signed 16-bit value, big-endian.
      Put16(&reply->bytes[4], static_cast<uint16_t>(static_cast<int16_t>(potential)));
      Seal(reply, kLowVoltageBytes);
      break;
    }
    default:
      return;  // kBootloader and anything unknown: no reply
  }

  PortFaults& fault = plant->faults[selectedPort - 1];
  // A request left unanswered skips faults and spends no fault count.
  if (reply->length == 0 || fault.kind == FaultKind::kNone) return;
  switch (fault.kind) {
    case FaultKind::kNoReply: reply->length = 0; break;
    // Inverts the checksum's low byte, the last byte of a sensor reply.
    case FaultKind::kBadChecksum: reply->bytes[reply->length - 1] ^= 0xFF; break;
    // Halves the length, rounding down, so the trailer and the back half of the body are lost.
    case FaultKind::kPartial: reply->length /= 2; break;
    case FaultKind::kLate: reply->delayMs = fault.lateMs; break;
    case FaultKind::kGarbage: {
      // Noise ahead of the reply.
      std::memmove(reply->bytes + 3, reply->bytes, reply->length);
      reply->bytes[0] = 0xA5;
      reply->bytes[1] = 0x00;
      reply->bytes[2] = 0xFF;
      reply->length += 3;
      break;
    }
    case FaultKind::kLong: {
      // A whole second copy after the first, as if two sensors answered in turn.
      std::memcpy(reply->bytes + reply->length, reply->bytes, reply->length);
      reply->length *= 2;
      break;
    }
    default: break;
  }
  // A count of 0 or less leaves the fault in place; a positive count is spent one per reply that
  // reaches here.
  if (fault.remaining > 0 && --fault.remaining == 0) fault.kind = FaultKind::kNone;
}

bool FrameAssembler::Push(uint8_t byte) {
  // Bytes before a start byte are dropped singly and counted as rejected.
  if (have_ == 0 && byte != kStartByte) {
    ++rejected_;
    return false;
  }
  buffer_[have_++] = byte;
  if (have_ == kHeaderBytes) {
    // The length byte counts the bytes after it, trailer included.
    length_ = kHeaderBytes + byte;
    // A frame must be longer than the command byte plus the trailer and fit the buffer; otherwise
    // everything from its start byte is dropped.
    if (length_ <= kAtCommand + kTrailerBytes || length_ > kMaxFrame) {
      ++rejected_;
      have_ = 0;
      return false;
    }
  }
  if (have_ < kHeaderBytes || have_ < length_) return false;
  // The frame is complete here; the next byte starts a new frame whatever the sum check decides.
  have_ = 0;
  const uint16_t trailer =
      static_cast<uint16_t>((buffer_[length_ - 2] << 8) | buffer_[length_ - 1]);
  // The same rule Seal uses: the 16-bit byte sum of everything before the trailer, big-endian.
  if (ByteSum(buffer_, length_ - kTrailerBytes) != trailer) {
    ++rejected_;
    return false;
  }
  return true;
}

namespace {

// Accepts a whole finite number with nothing after it; range checks are left to the caller.
bool ParseNumber(const char* word, double* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseUnsigned(const char* word, uint32_t limit, uint32_t* value) {
  if (word == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes decimal, 0x hex and leading-0 octal; a leading minus is refused since strtoul
  // would turn it into a large value.
  unsigned long v = std::strtoul(word, &end, 0);
  if (end == word || *end != '\0' || errno != 0 || word[0] == '-' || v > limit) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool Fail(char* error, size_t size, int line, const char* what) {
  // Messages carry the 1-based line number of the description.
  std::snprintf(error, size, "line %d: %s", line, what);
  return false;
}

// Applies "key value" pairs to one sensor.
bool ApplySensorKey(Sensor* s, const char* key, const char* value, int line, char* error,
                    size_t size) {
  double number = 0;
  uint32_t whole = 0;
  if (std::strcmp(key, "volts") == 0) {
    if (!ParseNumber(value, &number) || number < 0 || number > 30) return Fail(error, size, line, "volts must be 0..30");
    s->volts = number;
  } else if (std::strcmp(key, "temp") == 0) {
    if (!ParseNumber(value, &number) || number < -40 || number > 125) return Fail(error, size, line, "temp must be -40..125");
    s->celsius = number;
  } else if (std::strcmp(key, "admittance") == 0) {
    if (!ParseNumber(value, &number) || number < 0 || number > 100000) return Fail(error, size, line, "admittance must be 0..100000");
    s->siemens = number;
  } else if (std::strcmp(key, "serial") == 0) {
    if (!ParseUnsigned(value, 0xFFFFFF, &whole)) return Fail(error, size, line, "serial must be 0..0xFFFFFF");
    s->serial = whole;
  } else if (std::strcmp(key, "hw") == 0) {
    if (!ParseUnsigned(value, 255, &whole)) return Fail(error, size, line, "hw must be 0..255");
    s->hardwareVersion = static_cast<uint8_t>(whole);
  } else if (std::strcmp(key, "fw") == 0) {
    if (!ParseUnsigned(value, 255, &whole)) return Fail(error, size, line, "fw must be 0..255");
    s->firmwareVersion = static_cast<uint8_t>(whole);
  } else if (std::strcmp(key, "electrolyte") == 0) {
    if (!ParseUnsigned(value, 255, &whole)) return Fail(error, size, line, "electrolyte must be 0..255");
    s->electrolyte = static_cast<uint8_t>(whole);
  } else if (std::strcmp(key, "missing") == 0) {
    // missing 1 unplugs the sensor, which also removes its voltage from the string and its span
    // from low-voltage positions.
    if (!ParseUnsigned(value, 1, &whole)) return Fail(error, size, line, "missing must be 0 or 1");
    s->installed = whole == 0;
  } else if (std::strcmp(key, "silent") == 0) {
    if (!ParseUnsigned(value, 1, &whole)) return Fail(error, size, line, "silent must be 0 or 1");
    s->silent = whole == 1;
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "unknown key '%.40s'", key);
    return Fail(error, size, line, text);
  }
  return true;
}

}  // namespace

bool ParsePlantDescription(const char* text, size_t length, Plant* plant, char* error,
                           size_t errorSize) {
  // Parsing goes into a zeroed local Plant and reaches *plant only at the end, so a failed parse
  // leaves the caller's plant as it was; anything the text does not describe stays absent or
  // unplugged.
  Plant parsed;
  std::memset(&parsed, 0, sizeof parsed);
  parsed.identifyOrder = IdentifyOrder::kOrdered;
  size_t at = 0;
  int line = 0;
  while (at < length) {
    ++line;
    char buffer[256];
    size_t n = 0;
    while (at < length && text[at] != '\n') {
      // A line may hold at most 255 characters; the last byte of the buffer is kept for the
      // terminator.
      if (n + 1 >= sizeof buffer) return Fail(error, errorSize, line, "line too long");
      // A NUL byte inside the text is refused rather than cutting the line short.
      if (text[at] == '\0') return Fail(error, errorSize, line, "NUL byte");
      buffer[n++] = text[at++];
    }
    if (at < length) ++at;
    buffer[n] = '\0';
    char* hash = std::strchr(buffer, '#');
    if (hash != nullptr) *hash = '\0';
    char* words[32];
    int count = 0;
    char* save = nullptr;
    // Words are split on spaces, tabs and CR, so CRLF text parses too; a 33rd word fails the line.
    for (char* w = strtok_r(buffer, " \t\r", &save); w != nullptr; w = strtok_r(nullptr, " \t\r", &save)) {
      if (count == 32) return Fail(error, errorSize, line, "too many words");
      words[count++] = w;
    }
    if (count == 0) continue;
    uint32_t portNumber = 0;
    if (std::strcmp(words[0], "port") == 0) {
      // port N hv|lv jars N type T [key value]... ; keys apply to every jar
      if (count < 7 || !ParseUnsigned(words[1], kPorts, &portNumber) || portNumber == 0) {
        return Fail(error, errorSize, line, "expected: port 1|2 hv|lv jars N type T [key value]...");
      }
      Port& port = parsed.ports[portNumber - 1];
      Family family;
      if (std::strcmp(words[2], "hv") == 0) {
        family = Family::kHighVoltage;
      } else if (std::strcmp(words[2], "lv") == 0) {
        family = Family::kLowVoltage;
      } else {
        return Fail(error, errorSize, line, "family must be hv or lv");
      }
      uint32_t jars = 0, type = 0;
      // Counts from 0 up to kMaxSensorsPerPort are accepted; 0 gives a present port with no
      // sensors.
      if (std::strcmp(words[3], "jars") != 0 || !ParseUnsigned(words[4], kMaxSensorsPerPort, &jars)) {
        return Fail(error, errorSize, line, "jars must be 0..48");
      }
      if (std::strcmp(words[5], "type") != 0 || !ParseUnsigned(words[6], 16, &type) ||
          (type != 1 && type != 2 && type != 3 && type != 4 && type != 6 && type != 12 && type != 16)) {
        return Fail(error, errorSize, line, "type must be 1, 2, 3, 4, 6, 12 or 16");
      }
      // Keys come in pairs after the seventh word.
      if ((count - 7) % 2 != 0) return Fail(error, errorSize, line, "key without value");
      port.present = true;
      port.family = family;
      port.sensorCount = static_cast<int>(jars);
      // Port 1 serials start at 0x4B1001 and port 2 at 0x4C1001, so the ports differ in the top
      // byte; each jar adds 7.
      uint32_t firstSerial = 0x4A1001 + 0x10000 * portNumber;
      for (int i = 0; i < port.sensorCount; ++i) {
        // Default voltage is type × 1.125: 13.5 V for type 12 and 2.25 V for type 2, the same as
        // DefaultPlant.
        InitSensor(&port.sensors[i], static_cast<uint8_t>(type), type * 1.125,
                   family == Family::kHighVoltage ? firstSerial + static_cast<uint32_t>(i) * 7 : 0);
        // Keys are applied to every jar in order, so a later key overrides an earlier one.
        for (int k = 7; k < count; k += 2) {
          if (std::strcmp(words[k], "serial") == 0) {
            uint32_t base = 0;
            if (!ParseUnsigned(words[k + 1], 0xFFFFFF, &base)) return Fail(error, errorSize, line, "serial must be 0..0xFFFFFF");
            // A serial key gives a base that is still stepped by 7 per jar and kept to 24 bits.
            port.sensors[i].serial = (base + static_cast<uint32_t>(i) * 7) & 0xFFFFFF;
            continue;
          }
          if (!ApplySensorKey(&port.sensors[i], words[k], words[k + 1], line, error, errorSize)) return false;
        }
      }
    } else if (std::strcmp(words[0], "jar") == 0) {
      // jar PORT POSITION key value...
      uint32_t position = 0;
      if (count < 3 || !ParseUnsigned(words[1], kPorts, &portNumber) || portNumber == 0 ||
          !ParseUnsigned(words[2], kMaxSensorsPerPort, &position) || position == 0) {
        return Fail(error, errorSize, line, "expected: jar PORT POSITION key value...");
      }
      Port& port = parsed.ports[portNumber - 1];
      // A jar line changes a jar that an earlier port line created; a later port line for the same
      // port reinitializes its jars and loses these changes.
      if (static_cast<int>(position) > port.sensorCount) return Fail(error, errorSize, line, "no such jar on that port");
      if ((count - 3) % 2 != 0) return Fail(error, errorSize, line, "key without value");
      for (int k = 3; k < count; k += 2) {
        if (!ApplySensorKey(&port.sensors[position - 1], words[k], words[k + 1], line, error, errorSize)) return false;
      }
    } else if (std::strcmp(words[0], "unit") == 0 && count == 3 && std::strcmp(words[1], "mbi") == 0) {
      // unit mbi SLOT: a Modbus interface unit; its packs follow as 'pack' lines.
      uint32_t slot = 0;
      // This branch sits before the generic unit branch; "unit mbi" with any other word count
      // falls there and fails, since mbi is not a P-Bus type name. Slot 0 passes ParseUnsigned,
      // but FindSimMbi refuses it.
      SimMbi* unit = ParseUnsigned(words[2], mbi::kSlots, &slot) ? FindSimMbi(&parsed.pbus.mbi, static_cast<int>(slot)) : nullptr;
      if (unit == nullptr) return Fail(error, errorSize, line, "expected: unit mbi 1..4");
      InitSimMbi(unit);
    } else if (std::strcmp(words[0], "pack") == 0) {
      // pack SLOT DEVICE narada|delta [key value]...
      uint32_t slot = 0, device = 0;
      PackMaker maker = PackMaker::kNarada;
      SimPack* pack = nullptr;
      if (count >= 4 && ParseUnsigned(words[1], mbi::kSlots, &slot) &&
          ParseUnsigned(words[2], mbi::kDevices, &device) && PackMakerByName(words[3], &maker)) {
        pack = FindSimPack(&parsed.pbus.mbi, static_cast<int>(slot), static_cast<int>(device));
      }
      if (pack == nullptr) return Fail(error, errorSize, line, "expected: pack 1..4 1..8 narada|delta [key value]...");
      // Packs need an earlier "unit mbi" line for their slot; slot is at least 1 here because
      // FindSimPack returned a pack.
      if (!parsed.pbus.mbi.units[slot - 1].installed) return Fail(error, errorSize, line, "no 'unit mbi' line for that slot");
      if ((count - 4) % 2 != 0) return Fail(error, errorSize, line, "key without value");
      // The pack is reset to its maker's defaults before its keys, so a repeated pack line
      // replaces the earlier one.
      InitSimPack(pack, maker);
      for (int k = 4; k < count; k += 2) {
        char why[96];
        if (!SetSimPackField(pack, words[k], words[k + 1], why, sizeof why)) return Fail(error, errorSize, line, why);
      }
    } else if (std::strcmp(words[0], "unit") == 0) {
      // unit rim|rom|fcs|ugm SLOT [key value]...
      const int type = count >= 3 ? PbusTypeByName(words[1]) : 0;
      uint32_t slot = 0;
      PbusUnit* unit = nullptr;
      // Type 0 (unknown name or fewer than 3 words) skips the slot parse, so words[2] is read only
      // when it exists.
      if (type != 0 && ParseUnsigned(words[2], pbus::kMaxSlots, &slot)) {
        // ParseUnsigned allows any slot up to kMaxSlots; FindPbusUnit applies the type's own
        // limit.
        unit = FindPbusUnit(&parsed.pbus, type, static_cast<int>(slot));
      }
      if (unit == nullptr) {
        return Fail(error, errorSize, line, "expected: unit rim|rom 1..4 | fcs 1..6 | ugm 1..2 [key value]...");
      }
      if ((count - 3) % 2 != 0) return Fail(error, errorSize, line, "key without value");
      // A unit line resets the unit to defaults and plugs it in before applying its keys.
      InitPbusUnit(unit, type);
      for (int k = 3; k < count; k += 2) {
        char why[96];
        if (!SetPbusUnitField(unit, type, words[k], words[k + 1], why, sizeof why)) {
          return Fail(error, errorSize, line, why);
        }
      }
    } else {
      return Fail(error, errorSize, line, "expected 'port', 'jar', 'unit' or 'pack'");
    }
  }
  *plant = parsed;
  return true;
}

bool LoadPlantFile(const char* path, Plant* plant, char* error, size_t errorSize) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    std::snprintf(error, errorSize, "%s: %s", path, std::strerror(errno));
    return false;
  }
  // The buffer is static and shared by every call, and the text is passed with its length, not
  // NUL-terminated.
  static char text[64 * 1024];
  size_t length = std::fread(text, 1, sizeof text, file);
  // A read that fills the buffer counts as too long, so the largest file accepted is 65535 bytes.
  bool tooLong = length == sizeof text;
  std::fclose(file);
  if (tooLong) {
    std::snprintf(error, errorSize, "%s: larger than %zu bytes", path, sizeof text);
    return false;
  }
  return ParsePlantDescription(text, length, plant, error, errorSize);
}

}  // namespace sim
