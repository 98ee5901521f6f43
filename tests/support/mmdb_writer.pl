#!/usr/bin/perl
# Writes an IP database with Debian's writer of the format, for the reader's
# tests, fuzz seeds and benchmark.  Reads one JSON document on standard
# input and writes the database to the file named as the first argument:
#   {"ip_version": 6, "record_size": 28, "alias": 1,
#    "types": {"key": "uint32", "tags": ["array", "utf8_string"], ...},
#    "networks": [["1.2.0.0/16", {record}], ...]}
# Numbers of the wide types (uint64, uint128) come as decimal strings.  A
# large database names its records once, in "records", and its networks
# refer to them by index: ["1.2.0.0/16", 7].
use strict;
use warnings;
use JSON::PP;
use Math::BigInt;
use MaxMind::DB::Writer::Tree;

my $out = shift or die "usage: mmdb_writer.pl OUT.mmdb < spec.json\n";
local $/;
my $spec = JSON::PP->new->decode(<STDIN>);
my %types = %{ $spec->{types} };

sub convert {
    my ( $key, $value ) = @_;
    my $type = $types{$key} // 'utf8_string';
    if ( ref $value eq 'HASH' ) {
        return { map { $_ => convert( $_, $value->{$_} ) } keys %$value };
    }
    if ( ref $value eq 'ARRAY' ) {
        my $inner = ref $type eq 'ARRAY' ? $type->[1] : 'utf8_string';
        local $types{__element} = $inner;
        return [ map { convert( '__element', $_ ) } @$value ];
    }
    if ( JSON::PP::is_bool($value) ) { return $value ? 1 : 0 }
    if ( $type eq 'uint64' || $type eq 'uint128' ) { return Math::BigInt->new($value) }
    return $value;
}

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version               => $spec->{ip_version},
    record_size              => $spec->{record_size},
    database_type            => 'Meterix-Test',
    languages                => ['en'],
    description              => { en => 'Test database' },
    alias_ipv6_to_ipv4       => $spec->{alias} ? 1 : 0,
    remove_reserved_networks => 0,
    merge_strategy           => 'none',
    map_key_type_callback    => sub { $types{ $_[0] } // 'utf8_string' },
);
my @records = map { convert( '__record', $_ ) } @{ $spec->{records} // [] };
for my $n ( @{ $spec->{networks} } ) {
    my $record = ref $n->[1] ? convert( '__record', $n->[1] ) : $records[ $n->[1] ];
    $tree->insert_network( $n->[0], $record );
}
open my $fh, '>:raw', $out or die "$out: $!\n";
$tree->write_tree($fh);
close $fh or die "$out: $!\n";
