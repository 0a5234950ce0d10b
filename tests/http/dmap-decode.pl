#!/usr/bin/perl
# Decodes DMAP answers with Net::DAAP::DMAP, a reader independent of ours,
# using the content codes the share itself announces:
#
#   dmap-decode.pl <content-codes answer> <answer>...
#
# Prints, per answer, "file <path>", then its fields depth first: a container
# as "begin <name>" ... "end <name>", a value as "<name>=<value>" (strings as
# UTF-8), and a listing item of plain values as one line
# "item<TAB><name>=<value><TAB>...". A tag the codes do not name, or a
# string that is not UTF-8, ends the run with an error.
use strict;
use warnings;
use Net::DAAP::DMAP qw(dmap_unpack update_content_codes);

binmode STDOUT, ':encoding(UTF-8)';
$Net::DAAP::DMAP::NOISY = 1;
$SIG{__WARN__} = sub { die "decode: @_" };

sub slurp {
    my ($path) = @_;
    open my $file, '<:raw', $path or die "$path: $!";
    local $/;
    return <$file>;
}

sub show {
    my ($fields) = @_;
    for my $field (@$fields) {
        my ($name, $value) = @$field;
        die "a field without a name\n" unless defined $name;
        if (ref $value) {
            if ($name eq 'dmap.listingitem' && !grep { ref $_->[1] } @$value) {
                print join("\t", 'item', map { "$_->[0]=$_->[1]" } @$value), "\n";
            } else {
                print "begin $name\n";
                show($value);
                print "end $name\n";
            }
        } else {
            print "$name=$value\n";
        }
        # The reader puts U+FFFD where a string's bytes are not UTF-8.
        die "$name: not UTF-8\n" if !ref $value && $value =~ /\x{FFFD}/;
    }
}

die "usage: dmap-decode.pl <content-codes answer> <answer>...\n" unless @ARGV >= 1;
update_content_codes(dmap_unpack(slurp(shift @ARGV)));
for my $path (@ARGV) {
    print "file $path\n";
    show(dmap_unpack(slurp($path)));
}
