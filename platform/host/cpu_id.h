#pragma once

namespace pixitone::host {

enum class CpuId { Arm9 = 0, Arm7 = 1 };

inline const char* cpuName(CpuId cpu) { return cpu == CpuId::Arm9 ? "arm9" : "arm7"; }
constexpr int cpuIndex(CpuId cpu) { return static_cast<int>(cpu); }
constexpr CpuId otherCpu(CpuId cpu) { return cpu == CpuId::Arm9 ? CpuId::Arm7 : CpuId::Arm9; }

}  // namespace pixitone::host
