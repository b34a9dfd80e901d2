#include "ipc_fifo.h"

#include "io_map.h"

namespace pixitone::host {

namespace {
constexpr uint16_t kSendEmpty = IPC_FIFO_SEND_EMPTY, kSendFull = IPC_FIFO_SEND_FULL;
constexpr uint16_t kSendEmptyIrq = IPC_FIFO_SEND_IRQ, kSendClear = IPC_FIFO_SEND_CLEAR;
constexpr uint16_t kReceiveEmpty = IPC_FIFO_RECV_EMPTY, kReceiveFull = IPC_FIFO_RECV_FULL;
constexpr uint16_t kReceiveIrq = IPC_FIFO_RECV_IRQ, kError = IPC_FIFO_ERROR, kEnable = IPC_FIFO_ENABLE;
}  // namespace

void IpcFifo::reset() {
  queues_ = {};
  control_ = {};
}

uint16_t IpcFifo::readControl(CpuId cpu) const {
  const Queue& sending = queues_[cpuIndex(cpu)];
  const Queue& receiving = queues_[cpuIndex(otherCpu(cpu))];
  const Control& control = control_[cpuIndex(cpu)];
  uint16_t value = 0;
  if (sending.count == 0) value |= kSendEmpty;
  if (sending.count == kDepth) value |= kSendFull;
  if (control.sendEmptyIrq) value |= kSendEmptyIrq;
  if (receiving.count == 0) value |= kReceiveEmpty;
  if (receiving.count == kDepth) value |= kReceiveFull;
  if (control.receiveIrq) value |= kReceiveIrq;
  if (control.error) value |= kError;
  if (control.enabled) value |= kEnable;
  return value;
}

void IpcFifo::writeControl(CpuId cpu, uint16_t value) {
  Control& control = control_[cpuIndex(cpu)];
  Queue& sending = queues_[cpuIndex(cpu)];
  const Queue& receiving = queues_[cpuIndex(otherCpu(cpu))];
  bool sendIrqBefore = control.sendEmptyIrq;
  bool receiveIrqBefore = control.receiveIrq;
  control.sendEmptyIrq = (value & kSendEmptyIrq) != 0;
  control.receiveIrq = (value & kReceiveIrq) != 0;
  control.enabled = (value & kEnable) != 0;
  if (value & kError) {
    control.error = false;  // writing 1 acknowledges the error
  }
  if (value & kSendClear) {
    sending = Queue{};
  }
  // Enabling a request while its condition already holds raises it at once.
  if (!sendIrqBefore && control.sendEmptyIrq && sending.count == 0) {
    raise_(cpu, IRQ_FIFO_EMPTY);
  }
  if (!receiveIrqBefore && control.receiveIrq && receiving.count != 0) {
    raise_(cpu, IRQ_FIFO_NOT_EMPTY);
  }
}

void IpcFifo::send(CpuId cpu, uint32_t word) {
  Control& control = control_[cpuIndex(cpu)];
  if (!control.enabled) {
    return;
  }
  Queue& queue = queues_[cpuIndex(cpu)];
  if (queue.count == kDepth) {
    control.error = true;  // the word is lost, as on the console
    return;
  }
  queue.words[(queue.head + queue.count) % kDepth] = word;
  queue.count++;
  CpuId receiver = otherCpu(cpu);
  if (queue.count == 1 && control_[cpuIndex(receiver)].receiveIrq) {
    raise_(receiver, IRQ_FIFO_NOT_EMPTY);
  }
}

uint32_t IpcFifo::receive(CpuId cpu) {
  Control& control = control_[cpuIndex(cpu)];
  CpuId sender = otherCpu(cpu);
  Queue& queue = queues_[cpuIndex(sender)];
  if (!control.enabled) {
    return queue.count != 0 ? queue.words[queue.head] : control.lastReceived;
  }
  if (queue.count == 0) {
    control.error = true;  // reading an empty queue repeats the last word
    return control.lastReceived;
  }
  uint32_t word = queue.words[queue.head];
  queue.head = (queue.head + 1) % kDepth;
  queue.count--;
  control.lastReceived = word;
  if (queue.count == 0 && control_[cpuIndex(sender)].sendEmptyIrq) {
    raise_(sender, IRQ_FIFO_EMPTY);
  }
  return word;
}

}  // namespace pixitone::host
