# The simulated machine's instance manager: directives for the stand-in that
# runs in place of powershell.exe (see standin_main.cpp). It answers as an
# installed Sunshine does: every instance starts on the port it is given.
when Start out {"ok":true,"port":$port,"pid":$pid}\n
when Restart out {"ok":true,"port":$port,"pid":$pid}\n
when Stop out {"ok":true}\n
when StopAll out {"ok":true}\n
