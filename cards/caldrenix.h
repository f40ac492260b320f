/* Caldrenix: the card-command library.
 *
 * Builds the reader's command records for every card family, parses the answers, and carries
 * DES/3DES, the table checksums and the card applications. Reaches the reader only through the
 * link library (brevon.h). Plain C interface; negative results are failures.
 */
#ifndef CALDRENIX_H
#define CALDRENIX_H

#include <stdint.h>

#if defined(__GNUC__)
#define CALDRENIX_API __attribute__((visibility("default")))
#else
#define CALDRENIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* CALDRENIX_H */
