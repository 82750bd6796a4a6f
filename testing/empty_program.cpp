// SPDX-License-Identifier: MIT
// A program that does nothing: what the start-up of a program linked as the programs are takes,
// for the test of their stack.
int main() { return 0; }
