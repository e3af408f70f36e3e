// The program's own stack and the switch to it and back, for each system: Emscripten's fibers,
// Windows' fibers, a switch of a few instructions on x86-64 Linux, ucontext elsewhere.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/program_stack.h"

#include <cstdint>
#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten/fiber.h>
#elif defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#if !(defined(__x86_64__) && defined(__linux__))
#include <ucontext.h>
#endif
#endif

// AddressSanitizer must be told of every switch, or it takes the other stack's frames for
// overflows.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALKU3_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KALKU3_ASAN 1
#endif
#ifdef KALKU3_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace pc {

#if defined(__EMSCRIPTEN__)

// Emscripten's fibers: each with a stack of its own and an Asyncify buffer for the calls it
// is in when it switches.
struct ProgramStack::Impl {
  static constexpr std::size_t kAsyncifyBytes = 64 << 10;
  emscripten_fiber_t host{}, program{};
  void* stack = nullptr;
  void* host_asyncify = nullptr;
  void* program_asyncify = nullptr;
};

ProgramStack::ProgramStack(Entry entry, void* arg) : impl_(new Impl()) {
  impl_->stack = std::malloc(kSize);
  impl_->host_asyncify = std::malloc(Impl::kAsyncifyBytes);
  impl_->program_asyncify = std::malloc(Impl::kAsyncifyBytes);
  if (!usable()) return;
  emscripten_fiber_init_from_current_context(&impl_->host, impl_->host_asyncify, Impl::kAsyncifyBytes);
  emscripten_fiber_init(&impl_->program, entry, arg, impl_->stack, kSize, impl_->program_asyncify,
                        Impl::kAsyncifyBytes);
}

ProgramStack::~ProgramStack() {
  std::free(impl_->stack);
  std::free(impl_->host_asyncify);
  std::free(impl_->program_asyncify);
  delete impl_;
}

bool ProgramStack::usable() const {
  return impl_->stack != nullptr && impl_->host_asyncify != nullptr && impl_->program_asyncify != nullptr;
}

void ProgramStack::Enter() { emscripten_fiber_swap(&impl_->host, &impl_->program); }

void ProgramStack::Leave() { emscripten_fiber_swap(&impl_->program, &impl_->host); }

#elif defined(_WIN32)

struct ProgramStack::Impl {
  Entry entry;
  void* arg;
  void* host = nullptr;
  void* program = nullptr;
  bool converted = false;  // this made the host's thread a fiber
  static void CALLBACK Start(void* self) {
    auto* impl = static_cast<Impl*>(self);
    impl->entry(impl->arg);
    std::abort();  // the entry never returns
  }
};

ProgramStack::ProgramStack(Entry entry, void* arg) : impl_(new Impl{entry, arg}) {
  impl_->program = CreateFiberEx(0, kSize, FIBER_FLAG_FLOAT_SWITCH, &Impl::Start, impl_);
}

ProgramStack::~ProgramStack() {
  if (impl_->program != nullptr) DeleteFiber(impl_->program);
  if (impl_->converted) ConvertFiberToThread();
  delete impl_;
}

bool ProgramStack::usable() const { return impl_->program != nullptr; }

void ProgramStack::Enter() {
  if (impl_->host == nullptr) {
    if (IsThreadAFiber()) {
      // MinGW's GetCurrentFiber reads the thread's block through a zero-length array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
      impl_->host = GetCurrentFiber();
#pragma GCC diagnostic pop
    } else {
      impl_->host = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
      impl_->converted = impl_->host != nullptr;
    }
    if (impl_->host == nullptr) std::abort();  // nothing to come back to
  }
  SwitchToFiber(impl_->program);
}

void ProgramStack::Leave() { SwitchToFiber(impl_->host); }

#elif defined(__x86_64__) && defined(__linux__)

// x86-64 (System V): the switch saves what a call must keep (rbx, rbp, r12-r15, the SSE and
// x87 control words) on the stack it leaves, and takes them from the one it goes to; a
// signal mask or the whole register file need no saving, so it costs a few nanoseconds
// where ucontext's costs a system call.
extern "C" void kalku3_switch_stack(void** save_sp, void* load_sp);
extern "C" void kalku3_stack_start();
asm(R"(
  .pushsection .text
  .globl kalku3_switch_stack
  .type kalku3_switch_stack, @function
kalku3_switch_stack:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size kalku3_switch_stack, .-kalku3_switch_stack

  .globl kalku3_stack_start
  .type kalku3_stack_start, @function
kalku3_stack_start:
  .cfi_startproc
  .cfi_undefined rip
  movq %r12, %rdi
  callq *%r13
  ud2
  .cfi_endproc
  .size kalku3_stack_start, .-kalku3_stack_start
  .popsection
)");

// The program's stack is mapped (committed as it is used), with a guard page below.
struct ProgramStack::Impl {
  void* host_sp = nullptr;
  void* program_sp = nullptr;
  void* mapping = nullptr;
  std::size_t mapped = 0;
  char* bottom = nullptr;
  Entry entry = nullptr;
  void* arg = nullptr;
#ifdef KALKU3_ASAN
  void* host_fake = nullptr;
  void* program_fake = nullptr;
  const void* host_bottom = nullptr;
  std::size_t host_size = 0;
#endif
  static void Start(Impl* impl) {
#ifdef KALKU3_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &impl->host_bottom, &impl->host_size);
#endif
    impl->entry(impl->arg);
    std::abort();  // the entry never returns
  }
};

ProgramStack::ProgramStack(Entry entry, void* arg) : impl_(new Impl()) {
  impl_->entry = entry;
  impl_->arg = arg;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  impl_->mapped = kSize + page;
  void* m = ::mmap(nullptr, impl_->mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return;
  impl_->mapping = m;
  ::mprotect(m, page, PROT_NONE);  // an overflow faults instead of writing below the stack
  impl_->bottom = static_cast<char*>(m) + page;
  // The first switch "returns" into kalku3_stack_start with r12 the Impl and r13 Start: the
  // words the switch pops, from the control words up to the return address, whose slot is
  // 8 below a 16-byte boundary so that Start is called with the stack aligned.
  auto* top = reinterpret_cast<uint64_t*>(impl_->bottom + kSize);
  uint64_t* sp = top - 1 - 7;
  sp[0] = uint64_t{0x037F} << 32 | 0x1F80;  // fpcw, mxcsr: the defaults
  sp[1] = sp[2] = 0;                        // r15, r14
  sp[3] = reinterpret_cast<uint64_t>(&Impl::Start);
  sp[4] = reinterpret_cast<uint64_t>(impl_);  // r12
  sp[5] = sp[6] = 0;                          // rbx, rbp
  sp[7] = reinterpret_cast<uint64_t>(&kalku3_stack_start);
  impl_->program_sp = sp;
}

ProgramStack::~ProgramStack() {
  if (impl_->mapping != nullptr) ::munmap(impl_->mapping, impl_->mapped);
  delete impl_;
}

bool ProgramStack::usable() const { return impl_->mapping != nullptr; }

void ProgramStack::Enter() {
#ifdef KALKU3_ASAN
  __sanitizer_start_switch_fiber(&impl_->host_fake, impl_->bottom, kSize);
#endif
  kalku3_switch_stack(&impl_->host_sp, impl_->program_sp);
#ifdef KALKU3_ASAN
  __sanitizer_finish_switch_fiber(impl_->host_fake, nullptr, nullptr);
#endif
}

void ProgramStack::Leave() {
#ifdef KALKU3_ASAN
  __sanitizer_start_switch_fiber(&impl_->program_fake, impl_->host_bottom, impl_->host_size);
#endif
  kalku3_switch_stack(&impl_->program_sp, impl_->host_sp);
#ifdef KALKU3_ASAN
  __sanitizer_finish_switch_fiber(impl_->program_fake, &impl_->host_bottom, &impl_->host_size);
#endif
}

#else

// ucontext: the program's stack is mapped (committed as it is used), with a guard page below.
struct ProgramStack::Impl {
  ucontext_t host{}, program{};
  void* mapping = nullptr;
  std::size_t mapped = 0;
  Entry entry = nullptr;
  void* arg = nullptr;
#ifdef KALKU3_ASAN
  void* host_fake = nullptr;
  void* program_fake = nullptr;
  const void* host_bottom = nullptr;
  std::size_t host_size = 0;
#endif
  // makecontext passes int arguments only: the pointer in two halves.
  static void Start(unsigned high, unsigned low) {
    auto* impl = reinterpret_cast<Impl*>(static_cast<uintptr_t>(uint64_t{high} << 32 | low));
#ifdef KALKU3_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &impl->host_bottom, &impl->host_size);
#endif
    impl->entry(impl->arg);
    std::abort();  // the entry never returns
  }
};

ProgramStack::ProgramStack(Entry entry, void* arg) : impl_(new Impl()) {
  impl_->entry = entry;
  impl_->arg = arg;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  impl_->mapped = kSize + page;
  void* m = ::mmap(nullptr, impl_->mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return;
  impl_->mapping = m;
  ::mprotect(m, page, PROT_NONE);  // an overflow faults instead of writing below the stack
  if (::getcontext(&impl_->program) != 0) return;
  impl_->program.uc_stack.ss_sp = static_cast<char*>(m) + page;
  impl_->program.uc_stack.ss_size = kSize;
  impl_->program.uc_link = nullptr;
  const auto self = reinterpret_cast<uintptr_t>(impl_);
  makecontext(&impl_->program, reinterpret_cast<void (*)()>(&Impl::Start), 2,
              static_cast<unsigned>(static_cast<uint64_t>(self) >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
}

ProgramStack::~ProgramStack() {
  if (impl_->mapping != nullptr) ::munmap(impl_->mapping, impl_->mapped);
  delete impl_;
}

bool ProgramStack::usable() const { return impl_->mapping != nullptr; }

void ProgramStack::Enter() {
#ifdef KALKU3_ASAN
  __sanitizer_start_switch_fiber(&impl_->host_fake, impl_->program.uc_stack.ss_sp, impl_->program.uc_stack.ss_size);
#endif
  ::swapcontext(&impl_->host, &impl_->program);
#ifdef KALKU3_ASAN
  __sanitizer_finish_switch_fiber(impl_->host_fake, nullptr, nullptr);
#endif
}

void ProgramStack::Leave() {
#ifdef KALKU3_ASAN
  __sanitizer_start_switch_fiber(&impl_->program_fake, impl_->host_bottom, impl_->host_size);
#endif
  ::swapcontext(&impl_->program, &impl_->host);
#ifdef KALKU3_ASAN
  __sanitizer_finish_switch_fiber(impl_->program_fake, &impl_->host_bottom, &impl_->host_size);
#endif
}

#endif

}  // namespace pc
