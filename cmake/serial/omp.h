/* The OpenMP runtime calls for a build without OpenMP: one thread, whose parallel
   regions (their pragmas ignored) run as plain loops, with the same answers. */
#ifndef QUARNET_SERIAL_OMP_H
#define QUARNET_SERIAL_OMP_H

inline int omp_get_max_threads() { return 1; }
inline int omp_get_num_threads() { return 1; }
inline int omp_get_thread_num() { return 0; }
inline int omp_get_num_procs() { return 1; }
inline int omp_in_parallel() { return 0; }
inline int omp_get_active_level() { return 0; }
inline int omp_get_max_active_levels() { return 1; }
inline void omp_set_max_active_levels(int) {}
inline void omp_set_num_threads(int) {}
inline int omp_get_dynamic() { return 0; }
inline void omp_set_dynamic(int) {}

#endif /* QUARNET_SERIAL_OMP_H */
