Demo boot disk: this file stands for the command interpreter.
