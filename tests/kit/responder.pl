#!/usr/bin/perl
# A scripted web server for the check tool's tests: answers each request with the bytes of a
# file named after it, so a test can hand out any answer, broken on purpose.
#
#   responder.pl ADDRESS:PORT FOLDER
#
# The answer to "METHOD http://host/some/path" is FOLDER/"METHOD _some_path"; for the second and
# later requests of the same kind, FOLDER/"METHOD _some_path.N" when it exists. An answer file
# with ".hang" beside it is never followed by a close. Every request's bytes go to
# FOLDER/requests; FOLDER/ready appears once the port is open.
use strict;
use warnings;
use IO::Socket::INET;

my ($where, $folder) = @ARGV;
my $server = IO::Socket::INET->new(LocalAddr => $where, Listen => 64, ReuseAddr => 1)
    or die "cannot listen on $where: $!\n";
open my $ready, '>', "$folder/ready" or die;
close $ready;
my (%seen, @held);
while (my $client = $server->accept) {
    my $request = '';
    while ($request !~ /\r\n\r\n/) {
        my $n = sysread($client, my $chunk, 4096);
        last unless $n;
        $request .= $chunk;
    }
    open my $log, '>>:raw', "$folder/requests" or die;
    print $log $request;
    close $log;
    my ($method, $target) = $request =~ /^(\S+) (\S+)/ or do { close $client; next };
    (my $key = "$method $target") =~ s{http://[^/]*}{};
    $key =~ s{/}{_}g;
    my $n = ++$seen{$key};
    my $file = -e "$folder/$key.$n" ? "$folder/$key.$n" : "$folder/$key";
    if (open my $answer, '<:raw', $file) {
        local $/;
        my $bytes = <$answer>;
        print $client $bytes;
    }
    if (-e "$folder/$key.hang") {
        push @held, $client;
        next;
    }
    close $client;
}
