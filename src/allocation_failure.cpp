// A failed allocation is not a reported failure: the process says how much it
// could not get and ends abnormally at once. Linked into the executables only.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Formats the message into a stack buffer and writes it with one write call to the error
// descriptor, bypassing stdio buffering. The result of write is discarded, since abort follows
// either way.
[[noreturn]] void report_allocation_failure(std::size_t size) {
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
    if (length > 0) {
        (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    }
    std::abort();
}

void* allocate(std::size_t size) {
    // A zero-byte request still takes one byte. malloc(0) may return null, which here would read
    // as a failure, and new must return a unique pointer.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    report_allocation_failure(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects. For example, size 10 at
    // alignment 64 gives 64, and size 0 becomes 1 and then 64. The failure report still names the
    // size that was requested.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded)) {
        return block;
    }
    report_allocation_failure(size);
}

}  // namespace

// None of the new forms throws, because failure never returns. A catch of std::bad_alloc around
// them is therefore never reached.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
// All eight delete forms release with free, which fits blocks from both malloc and aligned_alloc.
// Their size and alignment arguments are ignored.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
