// GNUstep's headers include the block runtime's header of libobjc2, which Debian does not
// ship (its GNUstep is built on GCC's libobjc). These two functions are all they use of it.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
void* _Block_copy(const void* block);
void _Block_release(const void* block);
#ifdef __cplusplus
}
#endif
#define Block_copy(block) ((__typeof(block))_Block_copy((const void*)(block)))
#define Block_release(block) _Block_release((const void*)(block))
