/* A shared library with nothing in it, built under the soname of a decoder
   library: found first on LD_LIBRARY_PATH, it loads but offers none of the
   functions asked for, as an incompatible or broken install would. */
int tovi_fake_library;
