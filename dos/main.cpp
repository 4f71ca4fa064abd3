// kv318dos: receives the KV318 text transmission into C:\NUV\mini###d.log and
// .txt, or converts a named log C:\NUV\PLIK.LOG into C:\NUV\PLIK.TXT.
#include "dos/dos_program.h"

int main(int argc, char** argv, char** envp) {
    nuv::dos::RunDosProgram(argc, argv, envp);
}
