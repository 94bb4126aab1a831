/* Preloaded, it leaves a program no thread to start: every pthread_create
 * fails as when the process has used up its threads (EAGAIN). */
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    (void)thread;
    (void)attr;
    (void)start;
    (void)arg;
    return EAGAIN;
}
